// Reads one JSON request per line on standard input and prints the hex output of
// each: {"fn": "cshake256", "S", "N", "msg", "dkLen"}, {"fn": "kmac256", "key", "msg",
// "S", "dkLen"} or {"fn": "tuplehash256", "parts", "S", "dkLen"}; byte strings in hex.
import { cshake256, kmac256, tuplehash256 } from '@noble/hashes/sha3-addons.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const utf8 = (s) => new TextEncoder().encode(s);
const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const r = JSON.parse(line);
  const opts = { personalization: utf8(r.S), dkLen: r.dkLen };
  let out;
  if (r.fn === 'cshake256') out = cshake256(hexToBytes(r.msg), { ...opts, NISTfn: utf8(r.N) });
  else if (r.fn === 'kmac256') out = kmac256(hexToBytes(r.key), hexToBytes(r.msg), opts);
  else if (r.fn === 'tuplehash256') out = tuplehash256(r.parts.map(hexToBytes), opts);
  else throw new Error(`unknown function ${r.fn}`);
  console.log(bytesToHex(out));
}
