#!/usr/bin/env bash
# Runs one end-to-end test on a headless desktop of its own (X server, D-Bus session, sound server,
# tray), started for it and stopped after it. The end-to-end tests press keys, take the keyboard focus
# and play into the sound server: on desktops of their own they cannot disturb, or be disturbed by, the
# tests of the Linux layer that run beside them on the shared desktop. Listing the tests needs none.
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
source "$(dirname "$0")/headless-services.sh"
start_headless_services
test_pid=
finish() {
  [ -n "$test_pid" ] && kill "$test_pid" 2>/dev/null && wait "$test_pid" 2>/dev/null
  stop_headless_services
}
# CTest ends a test that ran over its time with SIGTERM (then SIGKILL): the test goes, then its desktop.
trap 'finish; exit 143' TERM INT
"$@" &
test_pid=$!
wait "$test_pid"
status=$?
test_pid=
stop_headless_services
exit "$status"
