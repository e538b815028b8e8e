// Times @noble/post-quantum's ML-DSA on the operations of bench/fips204_bench.cpp:
// key generation from a seed, hedged signing of a 32-byte message with the
// precompile's context, and verification. Prints microseconds per operation.
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';

const seed = new Uint8Array(32);
seed.set([1, 2, 3]);
const message = new Uint8Array(32);
message.set([9, 8, 7]);
const context = new TextEncoder().encode('zelo-evm-precompile-ostrel-v1');

function time(fn) {
  for (let i = 0; i < 5; i++) fn(); // warm-up
  let n = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 1_000_000_000n || n < 10) {
    fn();
    n++;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / 1000 / n;
}

for (const [name, dsa] of [['ML-DSA-44', ml_dsa44], ['ML-DSA-65', ml_dsa65], ['ML-DSA-87', ml_dsa87]]) {
  const keys = dsa.keygen(seed);
  const sig = dsa.sign(message, keys.secretKey, { context });
  const keygen = time(() => dsa.keygen(seed));
  const sign = time(() => dsa.sign(message, keys.secretKey, { context }));
  const verify = time(() => dsa.verify(sig, message, keys.publicKey, { context }));
  console.log(`noble ${name} keygen ${keygen.toFixed(1)} us  sign ${sign.toFixed(1)} us  verify ${verify.toFixed(1)} us`);
}
