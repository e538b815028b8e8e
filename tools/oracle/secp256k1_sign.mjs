// Writes the secp256k1 signing fixture: one line per (key, digest) with the
// uncompressed public key and the recoverable signature R ‖ S ‖ V (V = recovery
// id 0..3), made by @noble/curves with RFC 6979 nonces and low S.
//   node tools/oracle/secp256k1_sign.mjs > testdata/secp256k1/sign.txt
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';

const N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;
const word = (n) => n.toString(16).padStart(64, '0');
const derived = (label, i) => bytesToHex(sha256(utf8ToBytes(`zelo secp256k1 ${label} ${i}`)));

// Edge keys: the smallest and largest scalars, N/2 around, and scalars with
// leading zero bytes (a key whose D has fewer than 32 significant bytes).
const keys = [word(1n), word(2n), word(3n), word(N - 1n), word(N - 2n), word(N / 2n), word(N / 2n + 1n),
              '46'.repeat(32)];
for (let j = 1; j <= 12; j++) keys.push(word(BigInt('0x' + derived('short key', j)) >> BigInt(8 * j)));
// Edge digests: zero, all ones (above N), N and N - 1, one.
const digests = [word(0n), 'ff'.repeat(32), word(N), word(N - 1n), word(1n)];

const count = 320;
console.log('# key pubkey(uncompressed) digest signature(R S V)');
for (let i = 0; i < count; i++) {
  const key = i < keys.length ? keys[i] : derived('key', i);
  const digest = i % 40 < digests.length ? digests[i % 40] : derived('digest', i);
  const pub = secp256k1.getPublicKey(hexToBytes(key), false);
  const rec = secp256k1.sign(hexToBytes(digest), hexToBytes(key), { prehash: false, format: 'recovered' });
  const sig = bytesToHex(rec.slice(1)) + bytesToHex(rec.slice(0, 1));
  console.log(key, bytesToHex(pub), digest, sig);
}
