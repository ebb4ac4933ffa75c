#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer (Clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for the given number of seconds each, then prints each harness's executions
# per second and what it found.
#
#   scripts/fuzz.sh [seconds per harness, default 60] [harness names, default all]
#   e.g. scripts/fuzz.sh 300            or   scripts/fuzz.sh 60 settings_file audio_file
#   JOBS=3 scripts/fuzz.sh ...          builds with at most 3 compile jobs
#   TIMEOUT=30 scripts/fuzz.sh ...      seconds one input may take before it counts as a hang (default 60:
#                                       a checkpoint conversion under the sanitizers takes several)
#
# The harnesses are built into build/fuzz. Each grows its own working corpus in build/fuzz/corpus/<name>
# from the seeds in tests/fuzz/corpus/<name> (the seeds in the repository are never changed). An input
# that crashes, hangs or breaks a property is saved in build/fuzz/findings/<name>/; copy it to
# tests/fuzz/reproducers/<name>/ once the fault is mended, and ./test.sh replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
source scripts/debian-packages.sh
install_missing_packages "${TALVORA_BUILD_PACKAGES[@]}" "${TALVORA_TEST_PACKAGES[@]}" "${TALVORA_DEV_PACKAGES[@]}"

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALVORA_DEV_BUILD=ON -DTALVORA_FUZZ=ON -DTALVORA_BUILD_BENCH=OFF >/dev/null

# Only the harnesses asked for are built; JOBS caps the compile jobs (the machine may be shared).
names=("$@")
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
[ ${#targets[@]} -gt 0 ] || targets=(talvora_fuzz)
nice -n 10 cmake --build build/fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

if [ ${#names[@]} -eq 0 ]; then
  for harness in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$harness" ] && names+=("$(basename "$harness" | sed 's/^fuzz_//')")
  done
fi

# libFuzzer checks for leaks after each input that allocated more than it freed (objects cached in
# statics stay reachable and are not reported); the libraries' own are listed in the suppressions.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=0
summary=()
for name in "${names[@]}"; do
  harness="build/fuzz/tests/fuzz/fuzz_$name"
  [ -x "$harness" ] || { echo "no harness named $name" >&2; exit 2; }
  corpus="build/fuzz/corpus/$name"
  findings="build/fuzz/findings/$name"
  log="build/fuzz/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== $name: ${seconds} s"
  status=0
  nice -n 10 "$harness" -max_total_time="$seconds" -timeout="${TIMEOUT:-60}" -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  outcome="clean"
  if [ "$status" -ne 0 ]; then
    outcome="FOUND A FAULT (exit $status): see $log and $findings/"
    failed=1
  fi
  summary+=("$(printf '%-20s %10s runs %8s exec/s  %s' "$name" "${runs:-?}" "${rate:-?}" "$outcome")")
done

echo
printf '%s\n' "${summary[@]}"
exit "$failed"
