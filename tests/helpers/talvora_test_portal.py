#!/usr/bin/python3
# A desktop portal for the Wayland tests: it owns org.freedesktop.portal.Desktop on the test session bus
# and speaks the GlobalShortcuts and RemoteDesktop interfaces as a desktop's portal does (requests
# answered through Request objects, sessions with Close), so the application's portal clients run
# unchanged. What a user would do in the desktop's dialogs the tests do through the control interface
# org.talvora.TestPortal on /org/talvora/TestPortal: press and release a bound shortcut, refuse consent,
# read what happened. Keys the application sends through the remote-desktop keyboard are typed into the
# compositor by the tests' virtual keyboard (talvora_test_keyboard_wayland, a complete US keymap), so
# native Wayland applications receive them as from a real keyboard.
import argparse
import json
import subprocess
import sys
import uuid

import gi  # noqa: E402

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/org/talvora/TestPortal"

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keycode" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/><arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

REQUEST = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u" name="response"/><arg type="a{sv}" name="results"/></signal>
  </interface>
</node>
"""

SESSION = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL = """
<node>
  <interface name="org.talvora.TestPortal">
    <method name="Activate"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="Deactivate"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="Rebind">
      <arg type="s" name="shortcut_id" direction="in"/><arg type="s" name="trigger" direction="in"/>
    </method>
    <method name="SetConsent"><arg type="b" name="granted" direction="in"/></method>
    <method name="State"><arg type="s" name="json" direction="out"/></method>
  </interface>
</node>
"""

# X key symbols of the keys the application may send, as Linux input key codes on a US keyboard.
KEYSYM_CODES = {0xFFE3: 29, 0xFFE4: 97, 0xFFE1: 42, 0xFFE2: 54, 0xFFE9: 56, 0xFFEA: 100, 0xFFEB: 125,
                0xFFEC: 126, 0x76: 47, 0x56: 47, 0xFF63: 110, 0xFF0D: 28, 0x20: 57, 0xFF08: 14}


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


class Portal:
    def __init__(self, connection, arguments):
        self.connection = connection
        self.arguments = arguments
        self.consent = True
        self.state = {"consent_dialogs": 0, "remote_starts": 0, "restored": 0, "keys": [],
                      "bound": {}, "binds": 0, "shortcut_sessions": 0, "remote_sessions": 0, "refused": 0}
        self.sessions = {}  # path -> {"kind", "sender", "devices", "persist", "restore", "started"}
        self.shortcuts = {}  # id -> {"description", "trigger"}
        # The desktop's keyboard is there from the start, as a real one is: without a keyboard on the seat
        # no window ever has the keyboard focus, and toolkits mark none as active.
        self.keyboard = subprocess.Popen([arguments.keyboard], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
        self.keyboard.stdout.readline()  # "ready"
        self.tokens = set(self.load_tokens())
        self.registrations = []
        nodes = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
        for interface in nodes.interfaces:
            if arguments.without_remote_desktop and interface.name.endswith("RemoteDesktop"):
                continue  # a desktop whose portal has no remote desktop (sway's, for one)
            self.registrations.append(connection.register_object(
                PORTAL_PATH, interface, self.on_call, self.on_get, None))
        control = Gio.DBusNodeInfo.new_for_xml(CONTROL)
        connection.register_object(CONTROL_PATH, control.interfaces[0], self.on_control, None, None)
        self.request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST).interfaces[0]
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION).interfaces[0]

    # Consent handles survive a restart of the portal, as a desktop keeps them.
    def load_tokens(self):
        try:
            with open(self.arguments.tokens) as f:
                return json.load(f)
        except (OSError, ValueError):
            return []

    def save_tokens(self):
        with open(self.arguments.tokens, "w") as f:
            json.dump(sorted(self.tokens), f)

    def log(self, what):
        with open(self.arguments.log, "a") as f:
            f.write(what + "\n")

    def on_get(self, connection, sender, path, interface, name):
        if name == "version":
            return GLib.Variant("u", 1 if interface.endswith("GlobalShortcuts") else 2)
        if name == "AvailableDeviceTypes":
            return GLib.Variant("u", 1)
        return None

    def request(self, sender, options, respond):
        token = options.get("handle_token", "t" + uuid.uuid4().hex[:8])
        path = "%s/request/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        registration = self.connection.register_object(path, self.request_info, None, None, None)

        def answer():
            response, results = respond()
            self.connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                        GLib.Variant("(ua{sv})", (response, results)))
            self.connection.unregister_object(registration)
            return False

        # Answered from the main loop, after the caller has the handle, as a real dialog would be.
        GLib.timeout_add(20, answer)
        return path

    def new_session(self, sender, options, kind):
        token = options.get("session_handle_token", "s" + uuid.uuid4().hex[:8])
        path = "%s/session/%s/%s" % (PORTAL_PATH, sender_part(sender), token)
        entry = {"kind": kind, "sender": sender, "started": False, "persist": 0, "restore": ""}

        def on_session_call(connection, caller, object_path, interface, method, parameters, invocation):
            self.sessions.pop(path, None)
            self.log("session closed %s" % kind)
            invocation.return_value(None)

        entry["registration"] = self.connection.register_object(
            path, self.session_info, on_session_call, lambda *a: GLib.Variant("u", 1), None)
        self.sessions[path] = entry
        self.state[kind + "_sessions"] += 1
        return path

    def shortcut_list(self):
        return [(sid, {"description": GLib.Variant("s", s["description"]),
                       "trigger_description": GLib.Variant("s", s["trigger"])})
                for sid, s in self.shortcuts.items()]

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if interface == "org.freedesktop.portal.GlobalShortcuts":
            if method == "CreateSession":
                options = args[0]
                session = self.new_session(sender, options, "shortcut")
                handle = self.request(sender, options, lambda: (0, {"session_handle": GLib.Variant("s", session)}))
                invocation.return_value(GLib.Variant("(o)", (handle,)))
            elif method == "BindShortcuts":
                session, shortcuts, _parent, options = args
                for sid, props in shortcuts:
                    trigger = props.get("preferred_trigger", "")
                    self.shortcuts[sid] = {"description": props.get("description", sid),
                                           "trigger": trigger.upper() if trigger else "Not assigned"}
                self.state["bound"] = {k: v["trigger"] for k, v in self.shortcuts.items()}
                self.state["binds"] += 1
                self.log("bound %s" % ",".join(sorted(self.shortcuts)))
                handle = self.request(sender, options, lambda: (0, {"shortcuts": GLib.Variant(
                    "a(sa{sv})", self.shortcut_list())}))
                invocation.return_value(GLib.Variant("(o)", (handle,)))
            elif method == "ListShortcuts":
                session, options = args
                handle = self.request(sender, options, lambda: (0, {"shortcuts": GLib.Variant(
                    "a(sa{sv})", self.shortcut_list())}))
                invocation.return_value(GLib.Variant("(o)", (handle,)))
            return
        if method == "CreateSession":
            options = args[0]
            session = self.new_session(sender, options, "remote")
            handle = self.request(sender, options, lambda: (0, {"session_handle": GLib.Variant("s", session)}))
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif method == "SelectDevices":
            session, options = args
            entry = self.sessions.get(session)
            if entry is None:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
                return
            entry["devices"] = options.get("types", 1)
            entry["persist"] = options.get("persist_mode", 0)
            entry["restore"] = options.get("restore_token", "")
            handle = self.request(sender, options, lambda: (0, {}))
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif method == "Start":
            session, _parent, options = args
            entry = self.sessions.get(session)
            if entry is None:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such session")
                return

            def start():
                restored = entry["restore"] and entry["restore"] in self.tokens
                if restored:
                    self.tokens.discard(entry["restore"])
                    self.state["restored"] += 1
                else:
                    # The desktop asks the user.
                    self.state["consent_dialogs"] += 1
                    if not self.consent:
                        self.state["refused"] += 1
                        self.log("consent refused")
                        return 1, {}
                entry["started"] = True
                self.state["remote_starts"] += 1
                results = {"devices": GLib.Variant("u", 1)}
                if entry["persist"]:
                    token = uuid.uuid4().hex
                    self.tokens.add(token)
                    self.save_tokens()
                    results["restore_token"] = GLib.Variant("s", token)
                self.log("remote desktop started (%s)" % ("restored" if restored else "consented"))
                return 0, results

            handle = self.request(sender, options, start)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif method in ("NotifyKeyboardKeycode", "NotifyKeyboardKeysym"):
            session, _options, key, state = args
            entry = self.sessions.get(session)
            if entry is None or not entry["started"]:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "session not started")
                return
            code = key if method == "NotifyKeyboardKeycode" else KEYSYM_CODES.get(key)
            if code is None:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", "unknown key %d" % key)
                return
            self.key(code, state == 1)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def key(self, code, down):
        self.keyboard.stdin.write("key %d %d\n" % (code, 1 if down else 0))
        self.keyboard.stdin.flush()
        answer = self.keyboard.stdout.readline().strip()
        self.state["keys"].append("%d%s" % (code, "+" if down else "-"))
        self.log("key %d %s (%s)" % (code, "down" if down else "up", answer))

    def on_control(self, connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method in ("Activate", "Deactivate"):
            sid = args[0]
            for session, entry in self.sessions.items():
                if entry["kind"] == "shortcut":
                    self.connection.emit_signal(
                        entry["sender"], PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts",
                        "Activated" if method == "Activate" else "Deactivated",
                        GLib.Variant("(osta{sv})", (session, sid, GLib.get_monotonic_time() // 1000, {})))
            self.log("%s %s" % (method.lower(), sid))
            invocation.return_value(None)
        elif method == "Rebind":
            sid, trigger = args
            if sid in self.shortcuts:
                self.shortcuts[sid]["trigger"] = trigger
            self.state["bound"] = {k: v["trigger"] for k, v in self.shortcuts.items()}
            for session, entry in self.sessions.items():
                if entry["kind"] == "shortcut":
                    self.connection.emit_signal(
                        entry["sender"], PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts",
                        "ShortcutsChanged", GLib.Variant("(oa(sa{sv}))", (session, self.shortcut_list())))
            invocation.return_value(None)
        elif method == "SetConsent":
            self.consent = bool(args[0])
            invocation.return_value(None)
        elif method == "State":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.state),)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--keyboard", required=True, help="the virtual keyboard program")
    parser.add_argument("--tokens", required=True, help="file that keeps the consent handles given out")
    parser.add_argument("--log", required=True, help="file that receives one line per event")
    parser.add_argument("--ready", required=True, help="file created once the portal answers")
    parser.add_argument("--without-remote-desktop", action="store_true",
                        help="offer global shortcuts only, as a desktop without remote desktop does")
    arguments = parser.parse_args()

    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(connection, arguments)

    def acquired(*_):
        open(arguments.ready, "w").close()

    def lost(*_):
        print("test portal: could not own org.freedesktop.portal.Desktop", file=sys.stderr)
        loop.quit()

    owner = Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                                           Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    Gio.bus_unown_name(owner)
    del portal


if __name__ == "__main__":
    main()
