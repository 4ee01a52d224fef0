#!/usr/bin/env bash
# Installs the Debian packages Hortel builds and tests with, only those that are missing. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev libgl-dev qcoro-qt6-dev nettle-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # The cloud database: libpq to build against, a server for the tests' throwaway clusters.
    libpq-dev postgresql postgresql-common
    # The fuzz targets: clang, and its runtime with libFuzzer, which Debian 12 only recommends.
    clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
