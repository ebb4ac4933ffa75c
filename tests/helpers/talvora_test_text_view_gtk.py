#!/usr/bin/python3
# A GTK 3 window with one focused, editable, multi-line text view and its AT-SPI bridge on: a GTK
# application for the tests. Every change of the text is written to the --output file (replaced whole, so
# a reader never sees half a text); the file holds the initial text as soon as the window is shown. With
# --active-output, that file says "active" or "inactive" whenever the window gains or loses the keyboard.
# With --table-rows, a table of that many rows sits before the text view (a spreadsheet's sheet beside its
# formula bar); with --labels-before, the text view sits in a box after that many labels. With
# --ping-socket, the program answers every byte sent to that Unix socket with the same byte from its main
# loop, so a test can tell that its event loop keeps running.
#
# Stand-ins for programs that take a paste otherwise:
# --paste-keys shift-insert: Control+V is no paste (as in Emacs, where it scrolls), Shift+Insert pastes the
#   clipboard; --paste-keys none: no key pastes at all. --program-name sets the window's class (emacs).
# --key-delay SECONDS: the first press of a paste chord's key keeps the main loop busy that long (a slow
#   page), so the keys are handled, and the clipboard read, late.
# --menu-on-signal: SIGUSR1 opens a "menu" that grabs only the pointer and takes every key meanwhile (a
#   browser's context menu), SIGUSR2 closes it; the keys it took are listed in --menu-output.
import argparse
import os
import signal
import socket
import sys
import time

os.environ.pop("NO_AT_BRIDGE", None)
os.environ.pop("GTK_A11Y", None)

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
from gi.repository import GLib  # noqa: E402

# The window's class comes from the program's name as GTK starts: it is set before.
if "--program-name" in sys.argv[:-1]:
    GLib.set_prgname(sys.argv[sys.argv.index("--program-name") + 1])

from gi.repository import Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--title", "--window-title", dest="title", default="Talvora GTK text view")
    parser.add_argument("--output", required=True, help="file that receives the text on every change")
    parser.add_argument("--text", default="", help="initial text; the caret goes to its end")
    parser.add_argument("--active-output", help="file that says whether the window has the keyboard")
    parser.add_argument("--table-rows", type=int, default=0, help="rows of a table before the text view")
    parser.add_argument("--labels-before", type=int, default=0, help="labels in the text view's box")
    parser.add_argument("--ping-socket", help="Unix socket whose bytes the main loop sends back")
    parser.add_argument("--paste-keys", choices=["control-v", "shift-insert", "none"], default="control-v")
    parser.add_argument("--program-name", help="the window's class, as another program's")
    parser.add_argument("--key-delay", type=float, default=0.0)
    parser.add_argument("--menu-on-signal", action="store_true")
    parser.add_argument("--menu-output", help="file that lists the keys the menu took")
    arguments = parser.parse_args()

    window = Gtk.Window(title=arguments.title)
    window.set_default_size(480, 240)
    window.move(60, 60)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    buffer = view.get_buffer()
    buffer.set_text(arguments.text)
    buffer.place_cursor(buffer.get_end_iter())
    content = view
    if arguments.labels_before > 0:
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        for index in range(arguments.labels_before):
            label = Gtk.Label(label="Note %d" % index)
            label.set_no_show_all(True)
            box.pack_start(label, False, False, 0)
        box.pack_start(view, True, True, 0)
        content = box
    if arguments.table_rows > 0:
        store = Gtk.ListStore(str, str)
        for row in range(arguments.table_rows):
            store.append(["Row %d" % row, str(row * 7)])
        table = Gtk.TreeView(model=store)
        for column, name in enumerate(["Name", "Value"]):
            table.append_column(Gtk.TreeViewColumn(name, Gtk.CellRendererText(), text=column))
        scrolled = Gtk.ScrolledWindow()
        scrolled.add(table)
        pane = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL, homogeneous=True)
        pane.pack_start(scrolled, True, True, 0)
        pane.pack_start(content, True, True, 0)
        content = pane
        window.set_default_size(720, 360)
    window.add(content)

    def report(*_):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        temporary = arguments.output + ".part"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(temporary, arguments.output)

    buffer.connect("changed", report)

    from gi.repository import Gdk  # noqa: E402

    menu = {"open": False, "taken": []}
    delayed = {"done": arguments.key_delay <= 0}

    paste_chord_keys = (Gdk.KEY_Control_L, Gdk.KEY_Control_R, Gdk.KEY_Shift_L, Gdk.KEY_Shift_R, Gdk.KEY_v,
                        Gdk.KEY_V, Gdk.KEY_Insert)

    def on_key(_widget, event):
        if not delayed["done"] and event.keyval in paste_chord_keys:
            delayed["done"] = True
            time.sleep(arguments.key_delay)
        if menu["open"]:
            menu["taken"].append(Gdk.keyval_name(event.keyval) or "?")
            if arguments.menu_output:
                with open(arguments.menu_output, "w", encoding="utf-8") as out:
                    out.write(" ".join(menu["taken"]))
            return True
        control = bool(event.state & Gdk.ModifierType.CONTROL_MASK)
        shift = bool(event.state & Gdk.ModifierType.SHIFT_MASK)
        if control and event.keyval in (Gdk.KEY_v, Gdk.KEY_V) and arguments.paste_keys != "control-v":
            return True  # scrolls, or types nothing: no paste, no clipboard read
        if shift and event.keyval == Gdk.KEY_Insert:
            if arguments.paste_keys == "none":
                return True
            if arguments.paste_keys == "shift-insert":
                view.emit("paste-clipboard")
                return True
        return False

    window.connect("key-press-event", on_key)

    def close_menu():
        Gdk.Display.get_default().get_default_seat().ungrab()
        menu["open"] = False
        return False

    def open_menu():
        seat = Gdk.Display.get_default().get_default_seat()
        status = seat.grab(window.get_window(), Gdk.SeatCapabilities.POINTER, False, None, None, None, None)
        menu["open"] = status == Gdk.GrabStatus.SUCCESS
        return False

    if arguments.menu_on_signal:
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, lambda: open_menu() or True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, lambda: close_menu() or True)

    def report_active(*_):
        temporary = arguments.active_output + ".part"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write("active" if window.is_active() else "inactive")
        os.replace(temporary, arguments.active_output)

    if arguments.active_output:
        window.connect("notify::is-active", report_active)
        report_active()
    if arguments.ping_socket:
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        if os.path.exists(arguments.ping_socket):
            os.unlink(arguments.ping_socket)
        server.bind(arguments.ping_socket)
        server.listen(4)

        def answer(_fd, _condition, peer):
            data = peer.recv(64)
            if not data:
                peer.close()
                return False
            peer.sendall(data)
            return True

        def accept(_fd, _condition):
            peer, _ = server.accept()
            GLib.io_add_watch(peer.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, answer, peer)
            return True

        GLib.io_add_watch(server.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN, accept)
    window.connect("destroy", Gtk.main_quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    window.present()
    report()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
