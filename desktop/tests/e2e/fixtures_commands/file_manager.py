#!/usr/bin/python3
"""A file manager on the session bus that is asked and never answers.

    file_manager.py RECORD

It owns org.freedesktop.FileManager1 and takes every call of that interface
without ever replying, as a file manager does that hangs or is still being
started. It appends one JSON object per line to RECORD: {"event": "ready"}
once it owns the name, then {"event": "<method>", "uris": [...],
"startup_id": "..."} for each call, when the call arrives. It ends on
SIGTERM.
"""

import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>
"""


class Recorder:
    def __init__(self, path):
        self._out = open(path, "a", buffering=1, encoding="utf-8")
        self.unanswered = []  # kept, so that no reply is ever sent for them

    def write(self, **fields):
        self._out.write(json.dumps(fields, ensure_ascii=False) + "\n")

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        self.write(event=method, uris=uris, startup_id=startup_id)
        self.unanswered.append(invocation)


def main():
    recorder = Recorder(sys.argv[1])
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object(PATH, node.interfaces[0], recorder.method_call, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: recorder.write(event="ready"),
                                   lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
