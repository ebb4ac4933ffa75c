#!/usr/bin/env bash
# Runs one end-to-end test on services of its own (a D-Bus session with accessibility on, a sound server),
# started for it and stopped after it; the test starts the X servers, window managers and trays it works
# on itself. The end-to-end tests press keys, take the keyboard focus and play into the sound server: on
# desktops of their own they cannot disturb, or be disturbed by, the tests of the Linux layer that run
# beside them on the shared desktop. Listing the tests needs none.
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
# One end-to-end test at a time for each build: a launch of the application ends every other running copy
# of the same program, so a second run from the same build tree (another ctest, a loop by hand) would end
# this test's copy halfway. Runs of other build trees go on side by side. Only this script holds the lock:
# nothing it starts inherits it, so nothing left behind keeps it.
lock="$(cd "$(dirname "$1")" && pwd)/.end-to-end.lock"
exec 9>"$lock"
if ! flock -n 9; then
  echo "own-desktop: waiting for the end-to-end test that runs from this build ($lock)" >&2
  flock 9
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
