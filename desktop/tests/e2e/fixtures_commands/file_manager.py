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

import sys

from bus_service import Record, serve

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


class FileManager:
    def __init__(self, record):
        self.record = record
        self.unanswered = []  # kept, so that no reply is ever sent for them

    def method_call(self, connection, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        self.record.write(event=method, uris=uris, startup_id=startup_id)
        self.unanswered.append(invocation)


def main():
    record = Record(sys.argv[1])
    serve(NAME, PATH, INTERFACE, FileManager(record).method_call, record)


if __name__ == "__main__":
    main()
