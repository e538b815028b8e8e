#!/usr/bin/env bash
# Times the KAT programs as whole processes over repeated runs:
#   bench/kat_pipeline.sh [build folder]
# morvadump alone, morvaverify over one saved array beside the process floor (an
# empty program linked with the same shared libraries, bench/process_floor), and
# the pipe of the two.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build}/bin
records=$(mktemp)
trap 'rm -f "$records"' EXIT
"$bin/morvadump" >"$records"
"$bin/morvaverify" <"$records" >/dev/null

hyperfine --warmup 3 --runs 30 \
  --command-name floor "${1:-build}/bench/process_floor <$records >/dev/null" \
  --command-name morvadump "$bin/morvadump >/dev/null" \
  --command-name morvaverify "$bin/morvaverify <$records >/dev/null" \
  --command-name 'morvadump | morvaverify' "$bin/morvadump | $bin/morvaverify >/dev/null"
