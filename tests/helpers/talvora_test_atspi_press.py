#!/usr/bin/python3
# Presses a button of another application through its accessibility tree, as a user's click on it would:
#   talvora_test_atspi_press.py --dump                       prints every application's tree
#   talvora_test_atspi_press.py [--in-front] [--on SWITCH] BUTTON
#                                                            turns the switch on (when off; then exits 1
#                                                            to be run again), once it reads on presses
#                                                            the first button named BUTTON; with --in-front
#                                                            only in the window that has the keyboard
# Exit status 0 once pressed, 1 when there is no such button (2: there is, in a window behind another).
import sys

from gi.repository import Gio, GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
STATE_ACTIVE = 1
STATE_CHECKED = 4
STATE_FOCUSED = 12
STATE_SHOWING = 25


def main():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def call(name, path, interface, method, args=None, reply=None):
        return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None, 0,
                             3000, None).unpack()

    def prop(name, path, key):
        return call(name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ACCESSIBLE, key)),
                    "(v)")[0]

    # Whether the window being walked (an application's child) is the active one.
    window = {"active": False}

    def walk(name, path, depth, visit):
        try:
            role = call(name, path, ACCESSIBLE, "GetRoleName", None, "(s)")[0]
            label = prop(name, path, "Name")
            states = call(name, path, ACCESSIBLE, "GetState", None, "(au)")[0]
        except GLib.Error:
            return False
        if depth == 1:
            window["active"] = len(states) > 0 and bool(states[0] & (1 << STATE_ACTIVE))
        showing = len(states) > 0 and bool(states[0] & (1 << STATE_SHOWING))
        checked = len(states) > 0 and bool(states[0] & (1 << STATE_CHECKED))
        if visit(name, path, depth, role, label, showing, checked):
            return True
        if depth > 30:
            return False
        try:
            children = call(name, path, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]
        except GLib.Error:
            return False
        return any(walk(child_name, child_path, depth + 1, visit) for child_name, child_path in children)

    root = call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE, "GetChildren", None,
                "(a(so))")[0]

    # The shell's own tree is large and holds no application's dialog: it is searched last.
    def shell_last(child):
        try:
            return prop(child[0], child[1], "Name") == "gnome-shell"
        except GLib.Error:
            return False
    root = sorted(root, key=shell_last)
    if sys.argv[1:] == ["--dump"]:
        def show(name, path, depth, role, label, showing, checked):
            try:
                states = call(name, path, ACCESSIBLE, "GetState", None, "(au)")[0]
            except GLib.Error:
                states = [0]
            marks = "".join(" (%s)" % word for bit, word in ((STATE_ACTIVE, "active"), (STATE_FOCUSED, "focused"))
                            if states and states[0] & (1 << bit))
            print("  " * depth + "%s %r%s%s" % (role, label, "" if showing else " (hidden)", marks))
            return False
        for app_name, app_path in root:
            walk(app_name, app_path, 0, show)
        return 0
    arguments = sys.argv[1:]
    in_front = arguments[:1] == ["--in-front"]
    if in_front:
        arguments = arguments[1:]
    switch = None
    if len(arguments) == 3 and arguments[0] == "--on":
        switch = arguments[1]
        arguments = arguments[2:]
    wanted = arguments[0]

    # GTK 4 names a button by its mnemonic and its label ("_Share Share") and reports no showing state.
    def named(label, text):
        return label == text or label.endswith(" " + text)

    # The button is pressed only once the switch reads on: a dialog still being built may show the button
    # before the switch, and a switch just turned may not read on yet (the caller tries again).
    switch_on = {"seen": False}

    def turn_on(name, path, depth, role, label, showing, checked):
        if role == "switch" and named(label, switch):
            if checked:
                switch_on["seen"] = True
            else:
                call(name, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "(b)")
            return True
        return False

    behind = {"found": False}

    def press(name, path, depth, role, label, showing, checked):
        if role in ("push button", "button", "toggle button") and named(label, wanted):
            if in_front and not window["active"]:
                behind["found"] = True
                return False
            call(name, path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (0,)), "(b)")
            return True
        return False
    if switch:
        for app_name, app_path in root:
            if walk(app_name, app_path, 0, turn_on):
                break
        if not switch_on["seen"]:
            return 1
    for app_name, app_path in root:
        if walk(app_name, app_path, 0, press):
            return 0
    return 2 if behind["found"] else 1


if __name__ == "__main__":
    sys.exit(main())
