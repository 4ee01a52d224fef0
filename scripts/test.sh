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

configure() {
    cmake --preset "$1" -DHORTEL_WERROR=ON
}

build() {
    configure "$1"
    cmake --build --preset "$1"
}

# The build compiles sources a few to a unit; every source of each program, and every test file, must also compile
# with all the others of its target in one unit, so that adding or renaming a file never breaks a file it did not
# touch. Checked syntax only, before anything is built.
check_one_unit() {
    configure debug
    python3 scripts/check-one-unit.py build/debug hortel_core hortel_desktop hortel_app hortel_bench hortel_tests
}

stage install install_dependencies
stage format bash scripts/check-format.sh
stage one-unit check_one_unit
# The thread-shared parts first under ThreadSanitizer, the decoders under libFuzzer, then everything under
# AddressSanitizer and UBSan, whose summary closes the run.
stage tsan-build build tsan
stage tsan-tests ctest --preset tsan -j "$(nproc)"
# Every decoder of outside bytes under libFuzzer, briefly.
stage fuzz bash scripts/fuzz.sh
stage debug-build build debug
ctest --preset debug -j "$(nproc)"
