#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (as many at once as
# scripts/jobs allows, unless CTEST_PARALLEL_LEVEL says otherwise). Prints each
# step's wall time.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/stage
stage "setup" scripts/setup
stage "build" scripts/build build
stage "tests" ctest --test-dir build --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(scripts/jobs)}"
