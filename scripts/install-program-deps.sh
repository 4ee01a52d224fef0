#!/usr/bin/env bash
# Installs what Hortel needs to build and run, only what is missing: Debian packages, and the pinned icon
# package from npm. The tests add their own (scripts/install-test-deps.sh). Safe to run again.
set -euo pipefail
scripts="$(dirname "$0")"

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev qcoro-qt6-dev nettle-dev
    # The cloud database client.
    libpq-dev
    # The one font family the application draws with, so it looks the same on every machine.
    fonts-dejavu-core
    # Qt's own German texts, so its file dialogs speak the program's language.
    qt6-translations-l10n
)

# npm fetches the icon set; a Node.js that brings its own npm needs no Debian one.
if ! command -v npm >/dev/null; then
    packages+=(npm)
fi

bash "$scripts/install-packages.sh" "${packages[@]}"

# The application's icons: one pinned release of the icon package, outside the repository, where the build
# looks for it (cmake/TablerIcons.cmake).
icons_version="$(tr -d '[:space:]' <"$scripts/../cmake/tabler-icons.version")"
icons_dir="${HORTEL_ICONS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hortel/tabler-icons-$icons_version}"
if [ ! -f "$icons_dir/node_modules/@tabler/icons/LICENSE" ]; then
    echo "Installing @tabler/icons@$icons_version into $icons_dir"
    npm install --prefix "$icons_dir" --no-save --no-audit --no-fund --ignore-scripts --omit=dev \
        "@tabler/icons@$icons_version"
fi
