// Writes testdata/mldsa/fixtures.json: seeded ML-DSA key pairs and signatures made
// by @noble/post-quantum for the three parameter sets, with the precompile's
// context string and others, deterministic and with given randomness.
// Run from the repository root: node tools/oracle/mldsa_fixtures.mjs
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { readFileSync, writeFileSync } from 'node:fs';

const version = JSON.parse(
  readFileSync(new URL('./node_modules/@noble/post-quantum/package.json', import.meta.url), 'utf8'),
).version;

// Reproducible bytes: SHA-256 of a label, repeated as a stream.
function bytes(label, n) {
  const out = new Uint8Array(n);
  for (let i = 0, block = 0; i < n; block++) {
    const h = sha256(utf8ToBytes(`${label}/${block}`));
    for (let j = 0; j < h.length && i < n; j++) out[i++] = h[j];
  }
  return out;
}

const contexts = [
  utf8ToBytes('zelo-evm-precompile-ostrel-v1'),
  new Uint8Array(0),
  utf8ToBytes('zelo-evm-precompile-velquist-v1'),
  bytes('context-255', 255),
];
const messages = [
  new Uint8Array(0),
  sha256(utf8ToBytes('safe-ostrel KAT message')),
  utf8ToBytes('abc'),
  bytes('message-1000', 1000),
];

const sets = [
  ['ML-DSA-44', ml_dsa44],
  ['ML-DSA-65', ml_dsa65],
  ['ML-DSA-87', ml_dsa87],
];
const fixtures = { generator: `@noble/post-quantum ${version}`, sets: [] };
for (const [name, dsa] of sets) {
  const keys = [];
  for (let k = 0; k < 2; k++) {
    const seed = bytes(`${name}/seed/${k}`, 32);
    const { publicKey, secretKey } = dsa.keygen(seed);
    const signatures = [];
    // The first key signs every message deterministically with the precompile's context and
    // once more with a given rnd under a context that cycles through the list; the second
    // key signs two messages.
    for (let m = 0; m < (k === 0 ? messages.length : 2); m++) {
      const cases = [
        [contexts[0], new Uint8Array(32)],
        [contexts[(m + k) % contexts.length], bytes(`${name}/rnd/${k}/${m}`, 32)],
      ];
      for (const [context, rnd] of cases) {
        const signature = dsa.sign(messages[m], secretKey, { context, extraEntropy: rnd });
        if (!dsa.verify(signature, messages[m], publicKey, { context })) throw new Error('noble rejects itself');
        signatures.push({
          message: bytesToHex(messages[m]),
          context: bytesToHex(context),
          rnd: bytesToHex(rnd),
          signature: bytesToHex(signature),
        });
      }
    }
    keys.push({ seed: bytesToHex(seed), publicKey: bytesToHex(publicKey), secretKey: bytesToHex(secretKey), signatures });
  }
  fixtures.sets.push({ name, keys });
}
writeFileSync('testdata/mldsa/fixtures.json', JSON.stringify(fixtures, null, 1) + '\n');
