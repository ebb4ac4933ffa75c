#!/usr/bin/env bash
# Builds the application in release mode, adds it to the user's applications and starts it (installs what
# it needs on Debian 12).
set -euo pipefail
cd "$(dirname "$0")"
program=build/release/src/talvora
# This build already running takes the launch over (it shows its window, or starts or stops a dictation
# with --toggle-dictation), and says so: at once, as starting it again is how its window comes back where
# the desktop shows no tray. A build now would change nothing for that copy, which keeps running.
if [ -x "$program" ] && "$program" --hand-over-only "$@"; then
  echo "    (nothing was built: quit it and run ./run.sh again to build and start changes made here)"
  exit 0
fi
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_RUNTIME_PACKAGES[@]}"

configure_and_build build/release "the application" -DCMAKE_BUILD_TYPE=Release -DTALVORA_BUILD_TESTS=OFF \
  -DTALVORA_BUILD_BENCH=OFF -- talvora
# A copy of this build started meanwhile takes it over too.
if "$program" --hand-over-only "$@"; then
  exit 0
fi
echo "==> Adding Talvora to your applications"
"$program" --register-desktop-entry || echo "    (it still starts from here)"
echo "==> Starting Talvora. Its icon sits in the desktop's status area (tray): click it for the menu."
echo "    Without a status area, start it again from your applications (or run ./run.sh again) while it"
echo "    runs to open its window."
exec "$program" "$@"
