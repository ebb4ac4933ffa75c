#!/usr/bin/env bash
# Builds the project under sanitizers and runs the tests.
#
#   scripts/sanitize.sh [address]   AddressSanitizer + UndefinedBehaviorSanitizer (with leak checks):
#                                   everything into build/asan, then the whole suite, including the Linux
#                                   layer, the views and the end-to-end tests on the headless desktop.
#   scripts/sanitize.sh thread      ThreadSanitizer: the test executables without Qt (core, Whisper
#                                   engine, fuzz replays) into build/tsan, and their tests.
#
# The compiler is the one CC and CXX name (GCC by default; CC=clang CXX=clang++ for Clang). Any report
# fails the test that caused it. Extra arguments go to CTest (e.g. -R Settings). SANITIZE_BUILD names
# another build folder (build/fuzz, the fuzz build, is an ASan + UBSan build as well; run with CC=clang
# CXX=clang++ then). JOBS caps the compile jobs and the parallel tests.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-address}
shift || true
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_RUNTIME_PACKAGES[@]}" "${TALVORA_TEST_PACKAGES[@]}" \
  "${TALVORA_DEV_PACKAGES[@]}"

case "$kind" in
  address) build=${SANITIZE_BUILD:-build/asan} ;; # SANITIZE_BUILD=build/fuzz reuses the fuzz build
  thread) build=${SANITIZE_BUILD:-build/tsan} ;;
  *) echo "usage: $0 [address|thread] [ctest arguments]" >&2; exit 2 ;;
esac

supp="$PWD/tests/support/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=0:second_deadlock_stack=1:history_size=4"

# Warnings are the ordinary build's business (it treats them as errors); GCC at -O1 with the sanitizers
# instrumentation warns falsely about buffer sizes, so these builds only report them.
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER="$(command -v "${CC:-cc}")" \
  -DCMAKE_CXX_COMPILER="$(command -v "${CXX:-c++}")" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_DEV_BUILD=ON -DTALVORA_WARNINGS_AS_ERRORS=OFF -DTALVORA_SANITIZE="$kind" -DTALVORA_BUILD_BENCH=OFF >/dev/null

start=$(date +%s)
if [ "$kind" = address ]; then
  # Listing the tests at build time must not fail on what the leak checker finds at exit.
  ASAN_OPTIONS=detect_leaks=0 nice -n 10 cmake --build "$build" -j "${JOBS:-$(nproc)}"
  source tests/support/headless-services.sh
  trap stop_headless_services EXIT
  start_headless_services
  labels=()
else
  # Qt is not built with ThreadSanitizer, so its threads would only give false reports: only the
  # executables without Qt.
  TSAN_OPTIONS="$TSAN_OPTIONS:report_bugs=0" \
    nice -n 10 cmake --build "$build" -j "${JOBS:-$(nproc)}" --target talvora_core_tests talvora_whisper_tests talvora_fuzz
  labels=(-L 'talvora_core_tests|talvora_whisper_tests|fuzz')
fi
built=$(date +%s)

export TALVORA_TEST_OUTPUT="$PWD/$build/test-output"
mkdir -p "$TALVORA_TEST_OUTPUT"
status=0
if [ "$kind" = address ]; then
  # The executables that render Qt Quick views: QML's JavaScript heap and the scene graph's renderer are
  # never torn down at exit, so the leak checker reports Qt's own memory there (frames in libQt6Qml,
  # libQt6Quick and in plugins already unloaded). They run with every other check, leaks off.
  qt_quick='talvora_ui_tests|talvora_overlay_screen_tests'
  ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1200 -LE "$qt_quick" "$@" ||
    status=$?
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1200 -L "$qt_quick" "$@" ||
    status=$?
else
  ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 1200 "${labels[@]}" "$@" ||
    status=$?
fi
# The application the end-to-end tests start writes its reports into the logs they keep, not into the
# tests' own output: a report there in this run fails it too.
reports=$(find "$TALVORA_TEST_OUTPUT" -type f -newermt "@$built" -print0 |
  xargs -0 -r grep -lE 'ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer' || true)
if [ -n "$reports" ]; then
  echo "==> Sanitizer reports in the logs of programs the tests started:"
  echo "$reports" | sed 's/^/    /'
  status=1
fi
done=$(date +%s)
echo "sanitizer=$kind build: $((built - start)) s, tests: $((done - built)) s"
exit "$status"
