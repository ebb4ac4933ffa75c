#!/usr/bin/python3
# A GTK 3 window with one focused, editable, multi-line text view and its AT-SPI bridge on: a GTK
# application for the tests. Every change of the text is written to the --output file (replaced whole, so
# a reader never sees half a text); the file holds the initial text as soon as the window is shown. With
# --active-output, that file says "active" or "inactive" whenever the window gains or loses the keyboard.
import argparse
import os
import signal
import sys

os.environ.pop("NO_AT_BRIDGE", None)
os.environ.pop("GTK_A11Y", None)

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--title", "--window-title", dest="title", default="Talvora GTK text view")
    parser.add_argument("--output", required=True, help="file that receives the text on every change")
    parser.add_argument("--text", default="", help="initial text; the caret goes to its end")
    parser.add_argument("--active-output", help="file that says whether the window has the keyboard")
    arguments = parser.parse_args()

    window = Gtk.Window(title=arguments.title)
    window.set_default_size(480, 240)
    window.move(60, 60)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    buffer = view.get_buffer()
    buffer.set_text(arguments.text)
    buffer.place_cursor(buffer.get_end_iter())
    window.add(view)

    def report(*_):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        temporary = arguments.output + ".part"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(temporary, arguments.output)

    buffer.connect("changed", report)

    def report_active(*_):
        temporary = arguments.active_output + ".part"
        with open(temporary, "w", encoding="utf-8") as out:
            out.write("active" if window.is_active() else "inactive")
        os.replace(temporary, arguments.active_output)

    if arguments.active_output:
        window.connect("notify::is-active", report_active)
        report_active()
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
