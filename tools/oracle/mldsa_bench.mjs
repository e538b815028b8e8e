// ML-DSA side by side: runs the Google Benchmark build/bench/fips204_bench (or the
// path given) and times @noble/post-quantum on the same operations (key
// generation from a seed, hedged signing of a 32-byte message with the ostrel
// context, verification), then prints both and their ratio. Each figure is the
// least of five repetitions, the one a shared machine disturbs least.
//   node tools/oracle/mldsa_bench.mjs [path/to/fips204_bench]
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';
import { execFileSync } from 'node:child_process';

const reps = 5;
const seed = new Uint8Array(32);
seed.set([1, 2, 3]);
const message = new Uint8Array(32);
message.set([9, 8, 7]);
const context = new TextEncoder().encode('zelo-evm-precompile-ostrel-v1');

// Microseconds per call: the least over the repetitions of ~0.3 s each.
function time(fn) {
  for (let i = 0; i < 5; i++) fn();
  let best = Infinity;
  for (let r = 0; r < reps; r++) {
    let n = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < 300_000_000n || n < 5) {
      fn();
      n++;
      elapsed = process.hrtime.bigint() - start;
    }
    best = Math.min(best, Number(elapsed) / 1000 / n);
  }
  return best;
}

const bench = process.argv[2] ?? 'build/bench/fips204_bench';
const report = JSON.parse(
  execFileSync(bench, [
    '--benchmark_format=json',
    `--benchmark_repetitions=${reps}`,
    '--benchmark_report_aggregates_only=true',
  ]).toString(),
);
const ours = {};
for (const b of report.benchmarks) {
  if (b.aggregate_name !== 'min') continue;
  const [, op, set] = b.run_name.match(/^BM_(\w+)\/(\d)$/);
  ours[`${op}/${set}`] = b.cpu_time; // microseconds (the benchmarks' unit)
}

const sets = [ml_dsa44, ml_dsa65, ml_dsa87];
const names = ['ML-DSA-44', 'ML-DSA-65', 'ML-DSA-87'];
console.log('operation          ours (us)   noble (us)   ratio');
for (let i = 0; i < 3; i++) {
  const dsa = sets[i];
  const keys = dsa.keygen(seed);
  const sig = dsa.sign(message, keys.secretKey, { context });
  const noble = {
    KeyGen: time(() => dsa.keygen(seed)),
    Sign: time(() => dsa.sign(message, keys.secretKey, { context })),
    Verify: time(() => dsa.verify(sig, message, keys.publicKey, { context })),
  };
  for (const op of ['KeyGen', 'Sign', 'Verify']) {
    const mine = ours[`${op}/${i}`];
    const label = `${names[i]} ${op}`.padEnd(18);
    console.log(`${label} ${mine.toFixed(1).padStart(9)}   ${noble[op].toFixed(1).padStart(10)}   ${(noble[op] / mine).toFixed(1).padStart(5)}x`);
  }
}
