#!/usr/bin/python3
"""A GTK 3 application for the end-to-end tests to dictate into: one window with a focused text view.

On every change of its text (and once when its window is shown) it writes the whole text, UTF-8, to
the output file; the file is replaced in one step, so a reader never sees half a text. It exposes itself
through AT-SPI like any GTK 3 application (do not set NO_AT_BRIDGE).

Usage: talvora_test_text_view_gtk.py [--window-title TITLE] [--output] FILE [TITLE]
"""
import argparse
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def write_text(path, text):
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window-title", dest="title_option")
    parser.add_argument("--output", dest="output_option")
    parser.add_argument("positional", nargs="*")
    args = parser.parse_args()
    positional = list(args.positional)
    output = args.output_option or (positional.pop(0) if positional else None)
    title = args.title_option or (positional.pop(0) if positional else "Talvora test text view")
    if not output:
        parser.error("an output file is needed")

    window = Gtk.Window(title=title)
    window.set_default_size(420, 160)
    window.move(60, 60)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD_CHAR)
    window.add(view)
    buffer = view.get_buffer()

    def changed(_buffer):
        write_text(output, buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True))

    buffer.connect("changed", changed)
    window.connect("destroy", Gtk.main_quit)

    def shown(*_):
        view.grab_focus()
        window.present()
        changed(buffer)
        return False

    window.connect("map-event", lambda *_: GLib.idle_add(shown) and False)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
