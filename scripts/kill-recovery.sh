#!/usr/bin/env bash
# Kills the application many times at random moments on the headless desktop and checks after each
# restart that nothing it saved is lost and nothing is left behind, no copy of the user's speech
# included (the end-to-end test KillRecoveryEndToEnd, which CI runs with 50 kills).
#
#   scripts/kill-recovery.sh [kills, default 500] [seed, default random]
#
# Builds the application and the end-to-end tests into build/test first. The application's log of the
# last run is in build/test/test-output.
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-500}
seed=${2:-$RANDOM}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_DEV_BUILD=ON >/dev/null
cmake --build build/test --target talvora talvora_e2e_tests

source tests/support/headless-services.sh
trap stop_headless_services EXIT
start_headless_services
export TALVORA_TEST_OUTPUT=$PWD/build/test/test-output
mkdir -p "$TALVORA_TEST_OUTPUT"
echo "== $kills kills, seed $seed"
TALVORA_KILL_CYCLES=$kills TALVORA_KILL_SEED=$seed \
  build/test/tests/talvora_e2e_tests --gtest_filter='KillRecoveryEndToEnd.*'
