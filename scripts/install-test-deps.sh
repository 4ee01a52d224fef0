#!/usr/bin/env bash
# Installs what the tests, benchmarks, style check and fuzzing add to what the program needs
# (scripts/install-program-deps.sh), only what is missing. Safe to run again.
set -euo pipefail

packages=(
    clang-format
    libgtest-dev libgmock-dev libbenchmark-dev
    # The check of the installed desktop entry.
    desktop-file-utils
    # The cloud database tests' throwaway clusters. Debian's postgresql package also creates and starts a
    # database service, which the program itself never needs. openssl makes each cluster's TLS certificates.
    postgresql postgresql-common openssl
    # The fuzz targets: clang, and its runtime with libFuzzer, which Debian 12 only recommends.
    clang libclang-rt-14-dev
    # The session monitor's tests: private buses with fake logind and screensaver services.
    dbus dbus-daemon python3-dbusmock
    # The selection-buffer test runs on a private X server; the print tests read the text of each PDF page.
    xvfb poppler-utils
    # Fingerprint unlock: the desktop's fingerprint service; its tests run it on libfprint's virtual reader.
    fprintd
)

bash "$(dirname "$0")/install-packages.sh" "${packages[@]}"
