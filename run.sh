#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: fresh KAT records from
# morvadump checked by morvaverify against the real precompiles, ondrel on its
# default prompt, then kestrum's custody run against a local anvil chain (started
# here with the custody contract at 0x…9010, and stopped afterwards).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
scripts/build build
bin=build/bin
echo "== morvadump | morvaverify"
"$bin/morvadump" | "$bin/morvaverify"
echo "== ondrel (default prompt)"
"$bin/ondrel"
echo "== kestrum (custody run against anvil)"
anvil_dir=$(mktemp -d)
trap 'scripts/anvil stop "$anvil_dir"' EXIT
url=$(scripts/anvil start "$anvil_dir")
"$bin/kestrum" -rpc "$url" -pk "$(cat "$anvil_dir/pk")"
