#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target hortel
exec build/release/src/app/hortel "$@"
