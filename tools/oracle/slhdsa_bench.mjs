// Times @noble/post-quantum's SLH-DSA beside bench/slhdsa_bench.cpp on the same
// work (the keys, message and context of testdata/slhdsa) and prints the
// speed-up of each operation. The two run alternately, operation by operation,
// and each side reports the best of three timings, so that a machine whose load
// changes during the run still compares like with like:
//   node tools/oracle/slhdsa_bench.mjs build/bench/slhdsa_bench
import * as slh from '@noble/post-quantum/slh-dsa.js';
import { hexToBytes } from '@noble/hashes/utils.js';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const binary = process.argv[2];
if (!binary) throw new Error('usage: slhdsa_bench.mjs <path of slhdsa_bench>');
const testdata = join(dirname(fileURLToPath(import.meta.url)), '../../testdata/slhdsa');
const sets = ['sha2_128s', 'shake_128s', 'sha2_128f', 'shake_128f', 'sha2_192s', 'shake_192s',
              'sha2_192f', 'shake_192f', 'sha2_256s', 'shake_256s', 'sha2_256f', 'shake_256f'];

// Best of three mean times per call, each mean over at least minSeconds and minRuns calls.
function noble(fn, minSeconds, minRuns) {
  fn();  // warm-up
  let best = Infinity;
  for (let rep = 0; rep < 3; rep++) {
    let runs = 0, elapsed = 0;
    const start = performance.now();
    while (runs < minRuns || elapsed < minSeconds * 1000) {
      fn();
      runs++;
      elapsed = performance.now() - start;
    }
    best = Math.min(best, elapsed / runs / 1000);
  }
  return best;
}

function ours(name) {
  const out = execFileSync(binary, [`--benchmark_filter=^${name}$`, '--benchmark_repetitions=3',
                                    '--benchmark_format=json'], { encoding: 'utf8' });
  const scale = { ns: 1e-9, us: 1e-6, ms: 1e-3, s: 1 };
  const runs = JSON.parse(out).benchmarks.filter((b) => b.run_type === 'iteration');
  return Math.min(...runs.map((b) => b.real_time * scale[b.time_unit]));
}

function fixture(name) {
  const f = JSON.parse(readFileSync(join(testdata, `${name}.json`), 'utf8'));
  return {
    scheme: slh[`slh_dsa_${name}`], seed: hexToBytes(f.seed), sk: hexToBytes(f.secretKey),
    pk: hexToBytes(f.publicKey), sig: hexToBytes(f.deterministic.signature),
    msg: hexToBytes(f.deterministic.message), context: hexToBytes(f.deterministic.context),
  };
}

const fmt = (s) => (s >= 1e-3 ? `${(s * 1e3).toFixed(2)} ms` : `${(s * 1e6).toFixed(1)} us`);
console.log(`${'operation'.padEnd(22)} ${'noble'.padStart(12)} ${'zelo'.padStart(12)} ${'speed-up'.padStart(9)}`);
function compare(name, nobleSeconds) {
  const o = ours(name);
  console.log(`${name.padEnd(22)} ${fmt(nobleSeconds).padStart(12)} ${fmt(o).padStart(12)} ` +
              `${`${(nobleSeconds / o).toFixed(1)}x`.padStart(9)}`);
}

for (const name of ['sha2_128s', 'shake_128s']) {
  const { scheme, seed, sk, msg, context } = fixture(name);
  compare(`BM_KeyGen/${name}`, noble(() => scheme.keygen(seed), 1, 3));
  compare(`BM_Sign/${name}`, noble(() => scheme.sign(msg, sk, { context, extraEntropy: false }), 2, 1));
}
for (const name of sets) {
  const { scheme, pk, sig, msg, context } = fixture(name);
  if (!scheme.verify(sig, msg, pk, { context })) throw new Error(`${name}: fixture signature refused`);
  compare(`BM_Verify/${name}`, noble(() => scheme.verify(sig, msg, pk, { context }), 1, 20));
}
