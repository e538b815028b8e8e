// Reads 40-digit lowercase hex addresses, one per line, and prints each in its
// EIP-55 checksummed form (keccak_256 of the ASCII digits decides each letter's case).
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

for (const addr of readFileSync(0, 'utf8').split('\n').filter(Boolean)) {
  const hash = bytesToHex(keccak_256(utf8ToBytes(addr)));
  let out = '0x';
  for (let i = 0; i < 40; i++) out += parseInt(hash[i], 16) >= 8 ? addr[i].toUpperCase() : addr[i];
  console.log(out);
}
