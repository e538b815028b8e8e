// Writes the SLH-DSA fixtures under testdata/slhdsa/, one JSON file per parameter
// set, from @noble/post-quantum: a key pair from a seed, a deterministic
// signature under the velquist precompile's context, and a randomized signature
// (given opt_rand, a 255-byte context) of which only the SHA-256 is kept to keep
// the files small. Run from anywhere: node tools/oracle/slhdsa_fixtures.mjs
import * as slh from '@noble/post-quantum/slh-dsa.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { shake256 } from '@noble/hashes/sha3.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = join(dirname(fileURLToPath(import.meta.url)), '../../testdata/slhdsa');
mkdirSync(out, { recursive: true });

const sets = ['sha2_128s', 'shake_128s', 'sha2_128f', 'shake_128f', 'sha2_192s', 'shake_192s',
              'sha2_192f', 'shake_192f', 'sha2_256s', 'shake_256s', 'sha2_256f', 'shake_256f'];
const derive = (label, n) => shake256(utf8ToBytes(label), { dkLen: n });

for (const name of sets) {
  const scheme = slh[`slh_dsa_${name}`];
  const n = scheme.lengths.publicKey / 2;
  const seed = derive(`slhdsa fixture seed ${name}`, 3 * n);
  const { publicKey, secretKey } = scheme.keygen(seed);

  const message = sha256(utf8ToBytes('safe-velquist KAT message'));
  const context = utf8ToBytes('zelo-evm-precompile-velquist-v1');
  const signature = scheme.sign(message, secretKey, { context, extraEntropy: false });

  const message2 = derive(`slhdsa fixture message ${name}`, 200);
  const context2 = derive(`slhdsa fixture context ${name}`, 255);
  const randomness = derive(`slhdsa fixture randomness ${name}`, n);
  const signature2 = scheme.sign(message2, secretKey, { context: context2, extraEntropy: randomness });
  if (!scheme.verify(signature, message, publicKey, { context }) ||
      !scheme.verify(signature2, message2, publicKey, { context: context2 }))
    throw new Error(`${name}: own signature refused`);

  const record = {
    set: name,
    seed: bytesToHex(seed),
    publicKey: bytesToHex(publicKey),
    secretKey: bytesToHex(secretKey),
    deterministic: { message: bytesToHex(message), context: bytesToHex(context), signature: bytesToHex(signature) },
    randomized: {
      message: bytesToHex(message2),
      context: bytesToHex(context2),
      randomness: bytesToHex(randomness),
      signatureSha256: bytesToHex(sha256(signature2)),
    },
  };
  writeFileSync(join(out, `${name}.json`), JSON.stringify(record, null, 1) + '\n');
  console.log(`${name}: ${signature.length}-byte signatures`);
}
