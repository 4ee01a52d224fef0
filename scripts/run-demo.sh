#!/usr/bin/env bash
# Installs what the program needs that is missing, builds the optimised program and starts the demo. The
# tests' tools are not installed, and the build leaves out the benchmarks that would need them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-program-deps.sh
cmake --preset release -B build/demo -DHORTEL_BUILD_BENCH=OFF
cmake --build build/demo --target hortel
exec build/demo/src/app/hortel "$@"
