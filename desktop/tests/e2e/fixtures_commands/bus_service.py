"""What the recording stand-in services on the session bus share: the record
they append to, one JSON object per line, and the loop that owns their name,
serves their object, writes {"event": "ready"} once the name is theirs and
ends on SIGTERM."""

import json
import signal

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class Record:
    def __init__(self, path):
        self._out = open(path, "a", buffering=1, encoding="utf-8")

    def write(self, **fields):
        self._out.write(json.dumps(fields, ensure_ascii=False) + "\n")


def serve(name, path, interface_xml, method_call, record, on_bus=None):
    """Serves the interface's methods through method_call at the path under the
    name until SIGTERM; on_bus, if given, is called with the connection first."""
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(interface_xml)
    bus.register_object(path, node.interfaces[0], method_call, None, None)
    if on_bus:
        on_bus(bus)
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: record.write(event="ready"),
                                   lambda *_: loop.quit())
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
