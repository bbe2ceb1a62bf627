#!/usr/bin/python3
"""Stand-in programs for the sandbox's own checks: a plain GTK window with a
minimum size, or a WebKitGTK view of one address, titled as asked.

    standin_window.py window TITLE WIDTH HEIGHT MIN_WIDTH MIN_HEIGHT [TEXT]
    standin_window.py webview TITLE URL
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def plain_window(title, width, height, min_width, min_height, text=""):
    window = Gtk.Window(title=title)
    label = Gtk.Label()
    label.set_markup(f"<span font='sans 22px' weight='600'>{GLib.markup_escape_text(text)}</span>")
    window.add(label)
    window.set_default_size(int(width), int(height))
    hints = Gdk.Geometry()
    hints.min_width, hints.min_height = int(min_width), int(min_height)
    window.set_geometry_hints(None, hints, Gdk.WindowHints.MIN_SIZE)
    return window


def web_window(title, url):
    gi.require_version("WebKit2", "4.1")
    from gi.repository import WebKit2
    window = Gtk.Window(title=title)
    window.set_default_size(800, 600)
    view = WebKit2.WebView()
    view.load_uri(url)
    window.add(view)
    return window


def main():
    kind, *arguments = sys.argv[1:]
    window = plain_window(*arguments) if kind == "window" else web_window(*arguments)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
