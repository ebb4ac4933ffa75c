#!/usr/bin/env bash
# Builds everything and runs every test (installs what it needs on Debian 12). Needs no display, sound
# card or network: the desktop services the Linux-layer tests use are started here, headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_RUNTIME_PACKAGES[@]}" "${TALVORA_TEST_PACKAGES[@]}"

# A warning in our own code fails the test build. Debug information is kept to line tables: backtraces
# still name files and lines, and the build takes a third less time.
configure_and_build build/test "the application, tests and benchmarks" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTALVORA_DEV_BUILD=ON -DTALVORA_WARNINGS_AS_ERRORS=ON

# Clang compiles every source too (syntax only, from the compiler cache where unchanged). It runs beside
# the tests in the idle scheduling class: it takes only the processor time the tests leave, which the
# end-to-end tests, waiting on speech played in real time, leave plenty of.
echo "==> Checking that every source compiles with Clang, beside the tests"
clang_log=build/test/clang-check.log
idle=()
command -v chrt >/dev/null && chrt --idle 0 true 2>/dev/null && idle=(chrt --idle 0)
"${idle[@]}" python3 scripts/clang-check.py build/test >"$clang_log" 2>&1 &
clang_check=$!

echo "==> Starting the headless desktop services (X server, D-Bus, PulseAudio, tray)"

source tests/support/headless-services.sh
stop_everything() {
  kill "$clang_check" 2>/dev/null || true
  stop_headless_services
}
trap stop_everything EXIT
start_headless_services

export TALVORA_TEST_OUTPUT="$PWD/build/test/test-output"
mkdir -p "$TALVORA_TEST_OUTPUT"
# On failure the last lines say why: each failed test with its first failure message.
summarize_failures() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; shown = 0; next }
    /: Failure$/ && shown < 1 {
      n = split($1, parts, "/"); why = parts[n]
      for (i = 0; i < 5 && (getline line) > 0 && line !~ /^\[/; i++) why = why " | " line
      print "  " name ": " substr(why, 1, 400); shown++
    }
  ' build/test/Testing/Temporary/LastTest.log | sort -u | awk 'NR <= 12'
}
echo "==> Running the tests on $(nproc) cores"
if ! ctest --test-dir build/test --output-on-failure -j "$(nproc)" --timeout 600; then
  echo "Why the failed tests failed:"
  summarize_failures
  exit 1
fi

echo "==> Waiting for the Clang check"
if ! wait "$clang_check"; then
  cat "$clang_log"
  exit 1
fi
tail -n 1 "$clang_log"

# Where the time goes: the slowest tests of this run.
echo "==> The ten slowest tests (seconds)"
# (Read from this run's log: CTest's cost file keeps a weighting over earlier runs, not a run's time. The
# second awk reads the whole sorted list: a reader that stops early would end sort with SIGPIPE.)
awk '/^[0-9]+\/[0-9]+ Testing: / {name = $3} /^Test time = / {printf "%8.1f  %s\n", $4, name}' \
  build/test/Testing/Temporary/LastTest.log | sort -rn | awk 'NR <= 10'

# Benchmarks run briefly, only to show they still work.
echo "==> Running each benchmark once, briefly"
for bench in build/test/bench/*; do
  [ -x "$bench" ] && [ -f "$bench" ] || continue
  "$bench" --benchmark_min_time=0.01 >/dev/null
done
echo "All tests passed."
