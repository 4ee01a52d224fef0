#!/usr/bin/env bash
# Fails when a C++ source is not in the project's clang-format style.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ ${#sources[@]} -eq 0 ]; then
    exit 0
fi
clang-format --dry-run --Werror "${sources[@]}"
echo "Format check: ${#sources[@]} files in style."
