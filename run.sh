#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: fresh KAT records from
# morvadump checked by morvaverify against the real precompiles, then ondrel on
# its default prompt.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build build
bin=build/bin
echo "== morvadump | morvaverify"
"$bin/morvadump" | "$bin/morvaverify"
echo "== ondrel (default prompt)"
"$bin/ondrel"
