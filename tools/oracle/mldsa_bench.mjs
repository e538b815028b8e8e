// ML-DSA side by side: for each operation, alternates a run of the Google
// Benchmark build/bench/fips204_bench (or the path given) with timing
// @noble/post-quantum on the same operation (key generation from a seed, hedged
// signing of a 32-byte message with the ostrel context, verification), five
// rounds each, and prints the least time of each side and their ratio. Pairing
// the runs and keeping the least figure is what a shared machine disturbs least.
//   node tools/oracle/mldsa_bench.mjs [path/to/fips204_bench]
import { ml_dsa44, ml_dsa65, ml_dsa87 } from '@noble/post-quantum/ml-dsa.js';
import { execFileSync } from 'node:child_process';

const rounds = 5;
const seed = new Uint8Array(32);
seed.set([1, 2, 3]);
const message = new Uint8Array(32);
message.set([9, 8, 7]);
const context = new TextEncoder().encode('zelo-evm-precompile-ostrel-v1');
const bench = process.argv[2] ?? 'build/bench/fips204_bench';

// Microseconds per call of fn: the least of three runs of ~0.2 s.
function timeNoble(fn) {
  for (let i = 0; i < 5; i++) fn();
  let best = Infinity;
  for (let r = 0; r < 3; r++) {
    let n = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < 200_000_000n || n < 5) {
      fn();
      n++;
      elapsed = process.hrtime.bigint() - start;
    }
    best = Math.min(best, Number(elapsed) / 1000 / n);
  }
  return best;
}

// Microseconds per call of one benchmark: the "min" statistic of three repetitions.
function timeOurs(name) {
  const report = JSON.parse(
    execFileSync(bench, [
      `--benchmark_filter=^${name}$`,
      '--benchmark_format=json',
      '--benchmark_repetitions=3',
      '--benchmark_min_time=0.2',
      '--benchmark_report_aggregates_only=true',
    ]).toString(),
  );
  return report.benchmarks.find((b) => b.aggregate_name === 'min').cpu_time;
}

const sets = [
  ['ML-DSA-44', ml_dsa44],
  ['ML-DSA-65', ml_dsa65],
  ['ML-DSA-87', ml_dsa87],
];
console.log('operation          ours (us)   noble (us)   ratio');
for (let i = 0; i < sets.length; i++) {
  const [name, dsa] = sets[i];
  const keys = dsa.keygen(seed);
  const sig = dsa.sign(message, keys.secretKey, { context });
  const ops = {
    KeyGen: () => dsa.keygen(seed),
    Sign: () => dsa.sign(message, keys.secretKey, { context }),
    Verify: () => dsa.verify(sig, message, keys.publicKey, { context }),
  };
  for (const [op, fn] of Object.entries(ops)) {
    let ours = Infinity;
    let noble = Infinity;
    for (let r = 0; r < rounds; r++) {
      ours = Math.min(ours, timeOurs(`BM_${op}/${i}`));
      noble = Math.min(noble, timeNoble(fn));
    }
    const label = `${name} ${op}`.padEnd(18);
    console.log(`${label} ${ours.toFixed(1).padStart(9)}   ${noble.toFixed(1).padStart(10)}   ${(noble / ours).toFixed(1).padStart(5)}x`);
  }
}
