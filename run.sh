#!/usr/bin/env bash
# Builds the application in release mode and starts it (installs what it needs on Debian 12).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_RUNTIME_PACKAGES[@]}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORA_BUILD_TESTS=OFF -DTALVORA_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target talvora
exec build/release/src/talvora "$@"
