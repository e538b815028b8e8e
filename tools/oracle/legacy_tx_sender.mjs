// Reads one raw legacy transaction (hex, optional 0x) per line on standard input
// and prints "<chainId> <sender> <nonce> <gasPrice> <gas> <to> <value> <data>" for
// each: RLP split here, the EIP-155 signing hash by @noble/hashes' Keccak-256 and
// the sender recovered by @noble/curves' secp256k1 (low S required).
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;

function decode(b, at = 0) {
  const p = b[at];
  const long = (base) => {
    const n = p - base;
    let len = 0;
    for (let i = 1; i <= n; i++) len = len * 256 + b[at + i];
    return [at + 1 + n, len];
  };
  let start, len, list;
  if (p < 0x80) [start, len, list] = [at, 1, false];
  else if (p < 0xb8) [start, len, list] = [at + 1, p - 0x80, false];
  else if (p < 0xc0) [[start, len], list] = [long(0xb7), false];
  else if (p < 0xf8) [start, len, list] = [at + 1, p - 0xc0, true];
  else [[start, len], list] = [long(0xf7), true];
  const end = start + len;
  if (!list) return [b.slice(start, end), end];
  const items = [];
  for (let i = start; i < end;) {
    const [item, next] = decode(b, i);
    items.push(item);
    i = next;
  }
  return [items, end];
}

function encode(x) {
  const header = (len, short, long) => {
    if (len < 56) return [short + len];
    const bytes = [];
    for (let n = len; n > 0; n = Math.floor(n / 256)) bytes.unshift(n % 256);
    return [long + bytes.length, ...bytes];
  };
  if (Array.isArray(x)) {
    const body = x.flatMap((i) => [...encode(i)]);
    return Uint8Array.from([...header(body.length, 0xc0, 0xf7), ...body]);
  }
  if (x.length === 1 && x[0] < 0x80) return x;
  return Uint8Array.from([...header(x.length, 0x80, 0xb7), ...x]);
}

const big = (b) => (b.length ? BigInt('0x' + bytesToHex(b)) : 0n);
const minimal = (n) => (n === 0n ? new Uint8Array() : hexToBytes(n.toString(16).padStart(Math.ceil(n.toString(16).length / 2) * 2, '0')));

for (const line of readFileSync(0, 'utf8').split('\n').filter((l) => l.trim())) {
  const [fields] = decode(hexToBytes(line.trim().replace(/^0x/, '')));
  const [nonce, gasPrice, gas, to, value, data, v, r, s] = fields;
  const V = big(v);
  if (V < 35n) throw new Error('not an EIP-155 transaction');
  const chainId = (V - 35n) / 2n;
  const recovery = Number((V - 35n) % 2n);
  const digest = keccak_256(encode([nonce, gasPrice, gas, to, value, data, minimal(chainId), new Uint8Array(), new Uint8Array()]));
  if (big(s) > N / 2n) throw new Error('high S');
  const sig = new secp256k1.Signature(big(r), big(s)).addRecoveryBit(recovery);
  const pub = sig.recoverPublicKey(digest).toBytes(false);
  const sender = '0x' + bytesToHex(keccak_256(pub.slice(1)).slice(-20));
  console.log([chainId, sender, big(nonce), big(gasPrice), big(gas), '0x' + bytesToHex(to), big(value),
               bytesToHex(data)].join(' '));
}
