#!/usr/bin/env bash
# Builds the application in release mode and starts it (installs what it needs on Debian 12).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_RUNTIME_PACKAGES[@]}"

configure_and_build build/release "the application" -DCMAKE_BUILD_TYPE=Release -DTALVORA_BUILD_TESTS=OFF \
  -DTALVORA_BUILD_BENCH=OFF -- talvora
echo "==> Starting Talvora. Its icon sits in the desktop's status area (tray): click it for the menu."
echo "    Without a status area, run ./run.sh again while it runs to open its window."
exec build/release/src/talvora "$@"
