// Independent builder of the custody client's call data. Reads one call per line
// on standard input and prints its call data as hex:
//   deposit <asset> <amount> | withdraw <asset> <amount> | balanceOf <owner> <asset>
//   initialize <c0> <c1> <fee> <tickSpacing> <hooks> <sqrtP>
//   modifyLiquidity <c0> <c1> <fee> <tickSpacing> <hooks> <lower> <upper> <delta> <salt-hex>
// Selectors are Keccak-256 of the signature texts; integers are two's-complement
// 256-bit words (uint24/int24 fields reduced to their 24 bits first).
import { keccak_256 } from '@noble/hashes/sha3.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';
import { readFileSync } from 'node:fs';

const KEY = '(address,address,uint24,int24,address)';
const SIGS = {
  deposit: 'deposit(address,uint256)',
  withdraw: 'withdraw(address,uint256)',
  balanceOf: 'balanceOf(address,address)',
  initialize: `initialize(${KEY},uint160)`,
  modifyLiquidity: `modifyLiquidity(${KEY},(int24,int24,int256,bytes32),bytes)`,
};
const M256 = 1n << 256n;
const word = (v) => ((BigInt(v) % M256 + M256) % M256).toString(16).padStart(64, '0');
const addr = (a) => a.replace(/^0x/i, '').toLowerCase().padStart(64, '0');
const int24 = (v) => { let x = BigInt(v) & 0xffffffn; if (x >= 0x800000n) x -= 0x1000000n; return word(x); };
const uint24 = (v) => word(BigInt(v) & 0xffffffn);
const key = (a) => addr(a[0]) + addr(a[1]) + uint24(a[2]) + int24(a[3]) + addr(a[4]);

const lines = readFileSync(0, 'utf8').split('\n').filter((l) => l.trim() !== '');
for (const line of lines) {
  const [op, ...a] = line.trim().split(/\s+/);
  const sel = bytesToHex(keccak_256(utf8ToBytes(SIGS[op]))).slice(0, 8);
  let body;
  switch (op) {
    case 'deposit': case 'withdraw': body = addr(a[0]) + word(a[1]); break;
    case 'balanceOf': body = addr(a[0]) + addr(a[1]); break;
    case 'initialize': body = key(a) + word(a[5]); break;
    case 'modifyLiquidity': body = key(a) + word(a[5]) + word(a[6]) + word(a[7]) + a[8].replace(/^0x/, ''); break;
    default: throw new Error(`unknown call ${op}`);
  }
  console.log(sel + body);
}
