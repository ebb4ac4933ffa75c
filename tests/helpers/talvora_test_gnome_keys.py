#!/usr/bin/python3
# Presses keys on a GNOME session's seat as a keyboard would, through the compositor's remote-desktop
# interface on the session bus: every key of a chord goes down in order, then up in reverse order; prints
# the monotonic time at which the chord was down.
#   talvora_test_gnome_keys.py Control_L Alt_L space
#   talvora_test_gnome_keys.py --keyboard     plugs a keyboard into the seat and keeps it there until ended
# A headless shell has no keyboard of its own: without one plugged in, its seat offers applications no
# keyboard, so no window ever has the keyboard focus, and the first key of a chord pressed from a fresh
# session can arrive before the application took the keyboard the seat just gained.
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402  (Gdk for the keys' names only)

SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"


def keysym(name):
    value = Gdk.keyval_from_name(name)
    if value == 0 or value == 0xFFFFFF:
        raise SystemExit("unknown key " + name)
    return value


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, arguments=None):
        return bus.call_sync(SERVICE, path, interface, method, arguments, None, 0, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession").unpack()[0]
    call(session, SESSION, "Start")
    if sys.argv[1:] == ["--keyboard"]:
        # The compositor adds the session's keyboard to the seat at its first key: a tap of Shift.
        shift = keysym("Shift_L")
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (shift, True)))
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (shift, False)))
        print("keyboard plugged in", flush=True)
        GLib.MainLoop().run()
        return
    keys = [keysym(name) for name in sys.argv[1:]]
    for key in keys:
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, True)))
    # When the chord was complete, on the monotonic clock (the caller times what the keys started).
    print("pressed %.6f" % time.monotonic(), flush=True)
    # Held a moment, as a finger holds them: a busy shell can miss a switcher chord let go at once.
    time.sleep(0.04)
    for key in reversed(keys):
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, False)))
    # The compositor handles the keys before the session (and its virtual keyboard) goes.
    time.sleep(0.1)
    call(session, SESSION, "Stop")


if __name__ == "__main__":
    main()
