"""Starting and stopping the program under test (or a stand-in), each run
with its own home folder and its own D-Bus session bus."""

import os
import signal
import subprocess

from sandbox import SandboxError


def stop_group(process, timeout=10):
    """Ends a process that was started in a session of its own, with its children."""
    if process is None or process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=timeout)
            return
        except subprocess.TimeoutExpired:
            continue


class SessionBus:
    """A private D-Bus session bus, as dbus-run-session makes one."""

    def __init__(self, environment, log):
        self._environment = environment
        self._log = log
        self._daemon = None
        self.address = None

    def start(self):
        self._daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self._environment, stdout=subprocess.PIPE, stderr=self._log, start_new_session=True)
        self.address = self._daemon.stdout.readline().decode().strip()
        if not self.address:
            stop_group(self._daemon)
            raise SandboxError("dbus-daemon gave no address")
        return self

    def stop(self):
        stop_group(self._daemon, timeout=5)
        if self._daemon is not None:
            self._daemon.stdout.close()


class Program:
    """One run of a program: started with a clean environment for one home,
    its output kept among the artifacts, ended with all its processes."""

    def __init__(self, command, home, display, lang, log_path):
        self.command = [str(c) for c in command]
        self.home = home
        self.lang = lang
        self.environment = home.environment(display, lang)
        self.log_path = log_path
        self.process = None
        self._log = None
        self.bus = None

    def start(self):
        self._log = open(self.log_path, "ab")
        self.bus = SessionBus(self.environment, self._log).start()
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.process = subprocess.Popen(self.command, env=self.environment, cwd=self.home.home,
                                        stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                                        start_new_session=True)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def output(self):
        return self.log_path.read_text(errors="replace")

    def stop(self):
        stop_group(self.process)
        if self.bus is not None:
            self.bus.stop()
        if self._log is not None:
            self._log.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
