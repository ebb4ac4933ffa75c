#!/usr/bin/python3
# Presses keys on a GNOME session's seat as a keyboard would, through the compositor's remote-desktop
# interface on the session bus: every key of a chord goes down in order, then up in reverse order.
#   talvora_test_gnome_keys.py Control_L Alt_L space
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
    keys = [keysym(name) for name in sys.argv[1:]]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, arguments=None):
        return bus.call_sync(SERVICE, path, interface, method, arguments, None, 0, 5000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession").unpack()[0]
    call(session, SESSION, "Start")
    for key in keys:
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, True)))
    for key in reversed(keys):
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, False)))
    # The compositor handles the keys before the session (and its virtual keyboard) goes.
    time.sleep(0.1)
    call(session, SESSION, "Stop")


if __name__ == "__main__":
    main()
