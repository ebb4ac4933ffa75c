#!/usr/bin/env bash
# Runs one end-to-end test on services of its own (a D-Bus session with accessibility on, a sound server),
# started for it and stopped after it; the test starts the X servers, window managers and trays it works
# on itself. The end-to-end tests press keys, take the keyboard focus and play into the sound server: on
# desktops of their own they cannot disturb, or be disturbed by, the tests of the Linux layer that run
# beside them on the shared desktop. Listing the tests needs none.
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
# Two end-to-end tests at a time for each build, in two lanes: a launch of the application ends every other
# running copy of the same program file, so each lane runs its own (the second a link of the built program,
# see programForLane in tests/support/TestPaths.h), and a lane runs one test at a time, across runs from the
# same build tree (another ctest, a loop by hand). CTest starts at most one test of each lane's group at a
# time (tests/CMakeLists.txt); the test takes whichever lane is free. Runs of other build trees go on side
# by side. Only this script holds the lock: nothing it starts inherits it, so nothing left behind keeps it.
build="$(cd "$(dirname "$1")" && pwd)"
take_lane() {
  local lane
  for lane in "" b; do
    exec 9>"$build/.end-to-end${lane:+-$lane}.lock"
    if flock -n 9; then
      if [ -n "$lane" ]; then export TALVORA_E2E_LANE=$lane; else unset TALVORA_E2E_LANE; fi
      return 0
    fi
  done
  return 1
}
if ! take_lane; then
  echo "own-desktop: waiting for a lane of end-to-end tests of this build ($build)" >&2
  until take_lane; do sleep 0.5; done
fi
source "$(dirname "$0")/headless-services.sh"
start_headless_services --without-display 9>&-
test_pid=
finish() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null && wait "$test_pid" 2>/dev/null
  stop_headless_services 9>&-
}
# CTest ends a test that ran over its time with SIGTERM (then SIGKILL): the test goes, then its desktop.
trap 'finish; exit 143' TERM INT
"$@" 9>&- &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=
stop_headless_services
exit "$status"
