#!/usr/bin/env bash
# Installs what is missing, checks the style, builds with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-program-deps.sh; bash scripts/install-test-deps.sh
bash scripts/check-format.sh
# The thread-shared parts first under ThreadSanitizer, the decoders under libFuzzer, then everything under
# AddressSanitizer and UBSan, whose summary closes the run.
cmake --preset tsan -DHORTEL_WERROR=ON
cmake --build --preset tsan
ctest --preset tsan
# Every decoder of outside bytes under libFuzzer, briefly.
bash scripts/fuzz.sh
cmake --preset debug -DHORTEL_WERROR=ON
cmake --build --preset debug
ctest --preset debug
