#!/usr/bin/env bash
# Installs what is missing, checks the style, builds with sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one stage and says what it cost, so the run's CPU time stays in sight (it must fit two cores).
stage() {
    local name="$1"
    shift
    local TIMEFORMAT="stage $name: %R s wall, %U s user, %S s system"
    time "$@"
}

install_dependencies() {
    bash scripts/install-program-deps.sh
    bash scripts/install-test-deps.sh
}

build() {
    cmake --preset "$1" -DHORTEL_WERROR=ON
    cmake --build --preset "$1"
}

stage install install_dependencies
stage format bash scripts/check-format.sh
# The thread-shared parts first under ThreadSanitizer, the decoders under libFuzzer, then everything under
# AddressSanitizer and UBSan, whose summary closes the run.
stage tsan-build build tsan
stage tsan-tests ctest --preset tsan -j "$(nproc)"
# Every decoder of outside bytes under libFuzzer, briefly.
stage fuzz bash scripts/fuzz.sh
stage debug-build build debug
ctest --preset debug -j "$(nproc)"
