#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build build
bin=build/bin
for prog in "$bin"/*; do
  [[ -x $prog ]] && echo "built: $(basename "$prog")"
done
if [[ -x $bin/ondrel ]]; then
  echo "== ondrel (default prompt)"
  "$bin/ondrel"
fi
