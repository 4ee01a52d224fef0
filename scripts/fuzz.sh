#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ and runs each for a bounded time from its seeds in fuzz/corpus/<target>/.
# A crash, a sanitizer report or a broken round trip fails the run; the input is kept in build/fuzz/findings/.
# Usage: bash scripts/fuzz.sh [seconds per target, default 6]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-6}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
for program in build/fuzz/fuzz/*Fuzzer; do
    name="$(basename "$program")"
    # New inputs go to the first folder; the checked-in seeds are only read.
    work="build/fuzz/corpus/$name"
    findings="build/fuzz/findings/$name"
    log="build/fuzz/$name.log"
    mkdir -p "$work" "$findings"
    if "$program" -max_total_time="$seconds" -runs=$((seconds * 500000)) -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        echo "fuzz $name: ok, ${runs:-?} inputs"
    else
        echo "fuzz $name: FAILED, input kept in $findings/"
        tail -n 40 "$log"
        failed=1
    fi
done
exit "$failed"
