#!/usr/bin/env bash
# Installs what Hortel builds and tests with, only what is missing: Debian packages, and the pinned icon package
# from npm. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-svg-dev libgl-dev qcoro-qt6-dev nettle-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # The one font family the application draws with, so it looks the same on every machine; and the check
    # of its desktop entry.
    fonts-dejavu-core desktop-file-utils
    # The cloud database: libpq to build against, a server for the tests' throwaway clusters.
    libpq-dev postgresql postgresql-common
    # The fuzz targets: clang, and its runtime with libFuzzer, which Debian 12 only recommends.
    clang libclang-rt-14-dev
    # The session monitor's tests: private buses with fake logind and screensaver services.
    dbus dbus-daemon python3-dbusmock
    # Fingerprint unlock: the desktop's fingerprint service; its tests run it on libfprint's virtual reader.
    fprintd
)

# npm fetches the icon set; a Node.js that brings its own npm needs no Debian one.
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The application's icons: one pinned release of the icon package, outside the repository, where the build
# looks for it (cmake/TablerIcons.cmake).
version_file="$(dirname "$0")/../cmake/tabler-icons.version"
icons_version="$(tr -d '[:space:]' <"$version_file")"
icons_dir="${HORTEL_ICONS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hortel/tabler-icons-$icons_version}"
if [ ! -f "$icons_dir/node_modules/@tabler/icons/LICENSE" ]; then
    echo "Installing @tabler/icons@$icons_version into $icons_dir"
    npm install --prefix "$icons_dir" --no-save --no-audit --no-fund --ignore-scripts --omit=dev \
        "@tabler/icons@$icons_version"
fi
