// Reads one hex string per line on standard input and prints Keccak-256 of each.
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const lines = readFileSync(0, 'utf8').split('\n').slice(0, -1);
for (const line of lines) console.log(bytesToHex(keccak_256(hexToBytes(line))));
