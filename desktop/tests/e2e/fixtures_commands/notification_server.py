#!/usr/bin/python3
"""A recording desktop notification service on the session bus.

    notification_server.py RECORD

It owns org.freedesktop.Notifications, answers as a notification daemon does,
and appends one JSON object per line to RECORD: {"event": "ready"} once it
owns the name, {"event": "notify", ...} for every notification shown, and
{"event": "launcher", ...} for every launcher-entry update (the badge count)
that anyone on the bus sends. It ends on SIGTERM.
"""

import sys

from bus_service import Record, serve
from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" name="id" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" name="name" direction="out"/>
      <arg type="s" name="vendor" direction="out"/>
      <arg type="s" name="version" direction="out"/>
      <arg type="s" name="spec_version" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def plain(value):
    """A GVariant's value as JSON can hold it."""
    unpacked = value.unpack() if isinstance(value, GLib.Variant) else value
    if isinstance(unpacked, (bytes, bytearray)):
        return list(unpacked)
    if isinstance(unpacked, dict):
        return {k: plain(v) for k, v in unpacked.items()}
    if isinstance(unpacked, (list, tuple)):
        return [plain(v) for v in unpacked]
    return unpacked


class NotificationServer:
    def __init__(self, record):
        self.write = record.write
        self._next_id = 0

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "tavro-tests", "1", "1.2")))
        elif method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = parameters.unpack()
            self._next_id += 1
            self.write(event="notify", app_name=app_name, app_icon=app_icon, summary=summary, body=body,
                       actions=actions, hints=plain(hints), expire_timeout=expire)
            invocation.return_value(GLib.Variant("(u)", (self._next_id,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def launcher_update(self, connection, sender, path, interface, signal_name, parameters):
        app_uri, properties = parameters.unpack()
        self.write(event="launcher", path=path, app_uri=app_uri, properties=plain(properties))


def main():
    record = Record(sys.argv[1])
    server = NotificationServer(record)

    def hear_launcher_entries(bus):
        bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                             Gio.DBusSignalFlags.NONE, server.launcher_update)

    serve(NAME, PATH, INTERFACE, server.method_call, record, on_bus=hear_launcher_entries)


if __name__ == "__main__":
    main()
