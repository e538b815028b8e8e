// Independent transaction encoder and sender recovery for the transaction tests:
// a small RLP codec of its own, the field orders of each transaction kind, and
// @noble/curves for public-key recovery.
//   node tx.mjs sender <signed legacy tx hex>
//       prints the sender address (40 hex digits) recovered from an EIP-155 signature
//   node tx.mjs typed < records.jsonl
//       for each JSON record prints "<binary form> <tx hash> <signing hash>" in hex
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, concatBytes, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const unhex = (h) => hexToBytes(h.startsWith('0x') ? h.slice(2) : h);
const intBytes = (n) => {
  n = BigInt(n);
  if (n === 0n) return new Uint8Array();
  let h = n.toString(16);
  if (h.length % 2) h = '0' + h;
  return hexToBytes(h);
};
const header = (base, len) => {
  if (len < 56) return Uint8Array.of(base + len);
  const l = intBytes(len);
  return concatBytes(Uint8Array.of(base + 55 + l.length), l);
};
const rlp = (x) => {
  if (Array.isArray(x)) {
    const payload = concatBytes(...x.map(rlp));
    return concatBytes(header(0xc0, payload.length), payload);
  }
  if (x.length === 1 && x[0] < 0x80) return x;
  return concatBytes(header(0x80, x.length), x);
};
// Decodes one item at b[i]; returns [item, next index].
const decode = (b, i = 0) => {
  const t = b[i];
  const sized = (base) => {
    const n = t - base;
    let len = 0;
    for (let k = 0; k < n; k++) len = len * 256 + b[i + 1 + k];
    return [i + 1 + n, len];
  };
  if (t < 0x80) return [b.slice(i, i + 1), i + 1];
  if (t <= 0xb7) return [b.slice(i + 1, i + 1 + t - 0x80), i + 1 + t - 0x80];
  if (t < 0xc0) {
    const [s, len] = sized(0xb7);
    return [b.slice(s, s + len), s + len];
  }
  let s, len;
  if (t <= 0xf7) [s, len] = [i + 1, t - 0xc0];
  else [s, len] = sized(0xf7);
  const items = [];
  for (let k = s; k < s + len;) {
    const [item, next] = decode(b, k);
    items.push(item);
    k = next;
  }
  return [items, s + len];
};
const toInt = (b) => (b.length ? BigInt('0x' + bytesToHex(b)) : 0n);

const addr = (a) => (a === null || a === undefined ? new Uint8Array() : unhex(a));
const accessList = (al) => (al || []).map(([a, keys]) => [unhex(a), keys.map(unhex)]);
const authList = (l) =>
  (l || []).map((x) => [intBytes(x.chainId), unhex(x.address), intBytes(x.nonce), intBytes(x.yParity),
                        intBytes(x.r), intBytes(x.s)]);

// The fields of each kind in order; `sig` adds the signature part, chainId may be replaced.
const fields = (t, chainId, signed) => {
  const I = intBytes;
  switch (t.type) {
    case 1:
      return [I(chainId), I(t.nonce), I(t.gasPrice), I(t.gas), addr(t.to), I(t.value), unhex(t.data),
              accessList(t.accessList), ...(signed ? [I(t.v), I(t.r), I(t.s)] : [])];
    case 2:
      return [I(chainId), I(t.nonce), I(t.tip), I(t.feeCap), I(t.gas), addr(t.to), I(t.value), unhex(t.data),
              accessList(t.accessList), ...(signed ? [I(t.v), I(t.r), I(t.s)] : [])];
    case 3:
      return [I(chainId), I(t.nonce), I(t.tip), I(t.feeCap), I(t.gas), addr(t.to), I(t.value), unhex(t.data),
              accessList(t.accessList), I(t.blobFeeCap), t.blobHashes.map(unhex),
              ...(signed ? [I(t.v), I(t.r), I(t.s)] : [])];
    case 4:
      return [I(chainId), I(t.nonce), I(t.tip), I(t.feeCap), I(t.gas), addr(t.to), I(t.value), unhex(t.data),
              accessList(t.accessList), authList(t.authList), ...(signed ? [I(t.v), I(t.r), I(t.s)] : [])];
    case 0x42:
      return [I(chainId), I(t.nonce), I(t.tip), I(t.feeCap), I(t.gas), addr(t.to), I(t.value), unhex(t.data),
              accessList(t.accessList), signed ? unhex(t.pubKey) : new Uint8Array(),
              signed ? unhex(t.sig) : new Uint8Array()];
  }
  throw new Error('unknown type ' + t.type);
};

const [cmd, arg] = process.argv.slice(2);
if (cmd === 'sender') {
  const [items] = decode(unhex(arg));
  const [nonce, gasPrice, gas, to, value, data, v, r, s] = items;
  const V = toInt(v);
  const chainId = (V - 35n) / 2n;
  const recovery = Number(V - 35n - 2n * chainId);
  const sighash = keccak_256(rlp([nonce, gasPrice, gas, to, value, data, intBytes(chainId), intBytes(0), intBytes(0)]));
  const sig = concatBytes(Uint8Array.of(recovery), hexToBytes(toInt(r).toString(16).padStart(64, '0')),
                          hexToBytes(toInt(s).toString(16).padStart(64, '0')));
  const pub = secp256k1.recoverPublicKey(sig, sighash, { prehash: false, format: 'recovered' });
  const point = secp256k1.Point.fromBytes(pub).toBytes(false);
  console.log(bytesToHex(keccak_256(point.slice(1)).slice(12)));
} else if (cmd === 'typed') {
  const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
  for (const line of lines) {
    const t = JSON.parse(line);
    const prefix = Uint8Array.of(t.type);
    const binary = concatBytes(prefix, rlp(fields(t, t.chainId, true)));
    const unsigned = concatBytes(prefix, rlp(fields(t, t.sigChainId, false)));
    const sighash = t.type === 0x42 ? sha256(unsigned) : keccak_256(unsigned);
    console.log(bytesToHex(binary), bytesToHex(keccak_256(binary)), bytesToHex(sighash));
  }
} else {
  throw new Error('usage: tx.mjs sender <hex> | typed < records');
}
