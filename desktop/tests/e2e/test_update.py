"""The update check of the Linux program: it asks the update endpoint at once
after start, and since this build cannot start an installer (they are Windows
programs), it offers nothing, whatever the endpoint publishes: no dialog, no
download, and the program goes on. The prompt, its answers and the
installation are covered by the unit tests through the platform interface,
and the installer start by the Windows tests under Wine. A hostile or broken
server (huge, endless or dripping answers, forged installers, archives that
reach out of their folder) costs the updater neither its memory bound nor a
file left behind: these run the driver of the program's self-update plug-in."""

import base64
import ctypes
import dataclasses
import io
import itertools
import json
import os
import pathlib
import select
import ssl
import struct
import subprocess
import threading
import time
import zipfile

from harness import E2ETest, PAGE_TIMEOUT, PRODUCT_NAME
from program import Program
from sandbox import wait_until
from service import Response, writes_itself

MANIFEST = "/desktop/latest.json"
INSTALLER = "/desktop/Tavro-0.2.0-setup.exe"
NEW_VERSION = "0.2.0"
THIS_TARGET = "linux-x86_64"  # this build has no packaging marker, so only os-arch is looked for
LANG = "en_US.UTF-8"
PROMPT_TITLE = "Update available"
QUIET_PERIOD = 3.0            # how long a dialog that should not come is watched for


class UpdateTest(E2ETest):
    def setUp(self):
        super().setUp()
        if self.world.keys is None:
            self.skipTest("no update signing keys: run with --keys")
        self.service.dashboard = "update/dashboard.html"
        self.service.up()

    # The published release ------------------------------------------------

    def sign(self, data, name, key=None):
        """The manifest's signature of data: the minisign signature file, base64;
        made with the run's update key unless another key file is given."""
        folder = self.home.root / "release"
        folder.mkdir(exist_ok=True)
        path = folder / name
        path.write_bytes(data)
        key = key or self.world.keys / "update.key"
        subprocess.run(["minisign", "-S", "-s", str(key), "-m", str(path)],
                       check=True, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        return base64.b64encode(path.with_name(name + ".minisig").read_bytes()).decode()

    def publish(self, version=NEW_VERSION, target=THIS_TARGET):
        """A release with a signed Windows installer for target, or for every
        target (no "platforms") when target is None."""
        installer = b"MZ" + b"\x90\x00" * 512 + b"Tavro test installer\n"
        release = {"url": f"https://tavro.test{INSTALLER}", "signature": self.sign(installer, "Tavro-setup.exe")}
        manifest = {"version": version, "notes": "Test release", "pub_date": "2025-01-15T10:00:00Z"}
        if target is None:
            manifest.update(release)
        else:
            manifest["platforms"] = {target: release}
        self.service.route(MANIFEST, Response(body=json.dumps(manifest).encode(),
                                              content_type="application/json"))
        self.service.route(INSTALLER, Response(body=installer, content_type="application/octet-stream"))


class NoPrompt(UpdateTest):
    """Nothing this build can install, nothing to offer, or no answer worth
    reading: the program checks once and says nothing."""

    def assert_no_prompt_for(self, seconds, program):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.screen.windows(PROMPT_TITLE), [], "an update prompt showed")
            self.assertTrue(program.running(), f"the program ended; output:\n{program.output()[-3000:]}")
            time.sleep(0.2)

    def click_main_window(self, window):
        """Clicks the dashboard and waits for the page's report of that click."""
        x, y, _, _ = self.screen.geometry(window)
        self.screen.click(x + 80, y + 80)
        return self.journal.wait_report(PAGE_TIMEOUT, event="click", clicks=1)

    def assert_checked_without_prompt(self):
        program, window = self.start_tavro(LANG)
        manifest = self.journal.wait_request(MANIFEST, PAGE_TIMEOUT)
        self.assertEqual(manifest.headers.get("accept"), "application/json")
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="update-dashboard")
        self.assert_no_prompt_for(QUIET_PERIOD, program)
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.assertEqual(len(self.journal.requests_for(MANIFEST)), 1, "no retry within the cycle")
        self.assertEqual(self.journal.requests_for(INSTALLER), [], "nothing is downloaded")
        self.click_main_window(window)

    def test_newer_version_for_every_target(self):
        self.publish(target=None)
        self.assert_checked_without_prompt()

    def test_newer_version_for_this_target(self):
        self.publish()
        self.assert_checked_without_prompt()

    def test_newer_version_only_for_windows(self):
        self.publish(target="windows-x86_64")
        self.assert_checked_without_prompt()

    def test_published_version_is_the_running_one(self):
        self.publish(version="0.1.1")
        self.assert_checked_without_prompt()

    def test_no_content(self):
        self.service.route(MANIFEST, Response(status=204))
        self.assert_checked_without_prompt()

    def test_server_error(self):
        self.service.route(MANIFEST, Response(status=503, body=b"down for maintenance\n"))
        self.assert_checked_without_prompt()

    def test_connection_broken_off(self):
        @writes_itself
        def break_off(request, handler):
            handler.close_connection = True
            handler.connection.close()
        self.service.route(MANIFEST, break_off)
        self.assert_checked_without_prompt()


# Hostile and broken update servers ------------------------------------------
#
# The program offers no update on Linux, so these run the update driver: the
# program's own self-update plug-in and settings, its HTTPS client,
# verification and installer files, on the Linux platform, in the same sandbox.

MIB = 1024 * 1024
MEMORY_BOUND = 64 * MIB        # what an update may add to the peak memory
MAX_INSTALLER = 512 * MIB      # the program's documented limit
MAX_MANIFEST = 256 * 1024
CHECK_TIME_LIMIT = 60          # seconds the program gives the whole check
DRIVER_START = 10              # seconds the driver may take to start and to end
INSTALLER_NAME = f"{PRODUCT_NAME}-{NEW_VERSION}-installer.exe"


def streamed(pieces, length=None, interval=0.0, seconds=180):
    """A route that sends the pieces (an iterable of bytes), announced with
    length or chunked without one, every interval seconds, for at most
    seconds. Its event is set when the client went away before the end."""
    gone = threading.Event()

    @writes_itself
    def answer(request, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        if length is None:
            handler.send_header("Transfer-Encoding", "chunked")
        else:
            handler.send_header("Content-Length", str(length))
        handler.end_headers()
        deadline = time.monotonic() + seconds
        try:
            for piece in pieces:
                handler.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if length is None else piece)
                if interval:
                    handler.wfile.flush()
                    time.sleep(interval)
                if time.monotonic() > deadline:
                    break
            else:
                if length is None:
                    handler.wfile.write(b"0\r\n\r\n")
            handler.wfile.flush()
        except (OSError, ssl.SSLError):
            gone.set()
        handler.close_connection = True
    return answer, gone


class FolderWatch:
    """Names created or moved into the folder and into the folders made in
    it, as inotify reports them, gathered on a thread of its own."""

    IN_CREATE, IN_MOVED_TO, IN_ISDIR = 0x100, 0x80, 0x40000000

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        self.folders = {}
        self.seen = []
        self.stopping = threading.Event()
        self._add(folder)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _add(self, folder):
        mask = self.IN_CREATE | self.IN_MOVED_TO
        self.folders[self.libc.inotify_add_watch(self.fd, str(folder).encode(), mask)] = pathlib.Path(folder)

    def _read(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                wd, mask, _, size = struct.unpack_from("iIII", data, at)
                name = data[at + 16: at + 16 + size].rstrip(b"\0").decode(errors="replace")
                at += 16 + size
                path = self.folders.get(wd, pathlib.Path("?")) / name
                self.seen.append(("moved" if mask & self.IN_MOVED_TO else "created", path))
                if mask & self.IN_ISDIR:
                    self._add(path)

    def named(self, name):
        """The paths that a file took that name at, by a rename."""
        return [p for kind, p in self.seen if kind == "moved" and p.name == name]

    def close(self):
        self.stopping.set()
        self.thread.join(5)
        os.close(self.fd)


@dataclasses.dataclass
class DriverSteps:
    """What one run of the update driver printed."""
    check: str
    install: str | None
    peaks: list

    @property
    def added_memory(self):
        """How far the update raised the driver's peak resident memory (VmHWM)."""
        return self.peaks[1] - self.peaks[0]


class HostileServer(UpdateTest):
    """Whatever the update server sends, the updater stays within its memory
    bound, ends the transfer and comes back with a failure; an installer it
    refuses leaves nothing behind."""

    def setUp(self):
        super().setUp()
        if self.world.update_driver is None:
            self.skipTest("no update driver: run with --update-driver")
        self.tmp = self.home.root / "tmp"
        self.tmp.mkdir()

    def start_driver(self):
        """The update driver with its own temporary folder, and a log of its own."""
        log = self.world.artifacts / f"{self.slug}-update-driver-{len(self._programs) + 1}.log"
        driver = Program([self.world.update_driver], self.home, self.world.sandbox.display.name, LANG, log)
        driver.environment["TMPDIR"] = str(self.tmp)
        self._programs.append(driver)
        return driver.start()

    def driver_steps(self, driver, timeout):
        """Waits for the driver to end and reads its steps."""
        try:
            driver.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"the update driver did not end within {timeout} s; output:\n{driver.output()[-3000:]}")
        output = driver.output()
        self.assertEqual(driver.process.returncode, 0, output[-3000:])
        steps = {"peak": []}
        for line in output.splitlines():
            word, _, rest = line.partition(": ")
            if word == "peak":
                steps["peak"].append(int(rest))
            elif word in ("check", "install"):
                steps[word] = rest
        self.assertEqual(len(steps["peak"]), 2, output[-3000:])
        return DriverSteps(steps["check"], steps.get("install"), steps["peak"])

    def assert_nothing_left(self):
        wait_until(lambda: not list(self.tmp.iterdir()), 20, what="the update folder to go")
        self.assertEqual(list(self.home.root.rglob("planted*")), [])

    # The check ------------------------------------------------------------

    def assert_check_given_up(self, route, gone, within, failure):
        self.service.route(MANIFEST, route)
        started = time.monotonic()
        driver = self.start_driver()
        self.journal.wait_request(MANIFEST, PAGE_TIMEOUT)
        self.assertTrue(gone.wait(within), "the updater did not end the check")
        steps = self.driver_steps(driver, DRIVER_START)
        self.assertLess(time.monotonic() - started, within + DRIVER_START)
        self.assertTrue(steps.check.startswith("failed Network: "), steps)
        self.assertIn(failure, steps.check)
        self.assertIsNone(steps.install)
        self.assertLess(steps.added_memory, MEMORY_BOUND)
        self.assertEqual(len(self.journal.requests_for(MANIFEST)), 1, "no retry within the check")

    def test_a_50_mb_manifest_is_not_read(self):
        text = b'{"version": "0.2.0", "notes": "' + b"x" * (50 * MIB) + b'"}'
        route, gone = streamed((text[i:i + MIB] for i in range(0, len(text), MIB)), length=len(text))
        self.assert_check_given_up(route, gone, 30, f"the announced body of {len(text)} bytes is longer")

    def test_a_50_mb_array_without_length_is_read_only_up_to_the_limit(self):
        pieces = itertools.chain([b"["], itertools.repeat(b"1," * (MIB // 2), 50), [b"1]"])
        route, gone = streamed(pieces)
        self.assert_check_given_up(route, gone, 30, f"the body is longer than the {MAX_MANIFEST}")

    def test_a_dripping_manifest_ends_within_the_check_time(self):
        route, gone = streamed(itertools.chain([b"{"], itertools.repeat(b" ")), length=100000, interval=1.0)
        self.assert_check_given_up(route, gone, CHECK_TIME_LIMIT + 20,
                                   f"the transfer took longer than {CHECK_TIME_LIMIT} s")

    # The download ---------------------------------------------------------

    def offer(self, installer_route, signature):
        manifest = {"version": NEW_VERSION, "platforms": {
            THIS_TARGET: {"url": f"https://tavro.test{INSTALLER}", "signature": signature}}}
        self.service.route(MANIFEST, Response(body=json.dumps(manifest).encode(), content_type="application/json"))
        self.service.route(INSTALLER, installer_route)

    def install(self, timeout):
        """Runs the driver through the check to the end of the installation;
        gives its steps once it has ended, within timeout seconds."""
        seen = len(self.journal.requests)
        driver = self.start_driver()
        self.journal.wait_request(INSTALLER, PAGE_TIMEOUT, after=seen)
        steps = self.driver_steps(driver, timeout)
        self.assertEqual(steps.check, f"update {NEW_VERSION}")
        self.assertIsNotNone(steps.install, "the installation came back")
        return steps

    def assert_refused(self, steps, failure):
        self.assertTrue(steps.install.startswith(f"failed {failure}"), steps)
        self.assertLess(steps.added_memory, MEMORY_BOUND)
        self.assert_nothing_left()

    def test_an_endless_installer_body_fails_at_the_size_limit(self):
        piece = b"MZ" + b"\0" * (MIB - 2)
        route, gone = streamed(itertools.repeat(piece), seconds=300)
        self.offer(route, self.sign(b"MZ", "unused.exe"))
        steps = self.install(240)
        self.assertTrue(gone.wait(10), "the updater did not end the download")
        self.assert_refused(steps, f"Network: the body is longer than the {MAX_INSTALLER}")

    def test_an_installer_announced_over_the_limit_fails_at_once(self):
        piece = b"MZ" + b"\0" * (MIB - 2)
        route, gone = streamed(itertools.repeat(piece), length=MAX_INSTALLER + MIB, seconds=300)
        self.offer(route, self.sign(b"MZ", "unused.exe"))
        steps = self.install(60)
        self.assertTrue(gone.wait(10), "the updater did not end the download")
        self.assert_refused(steps, f"Network: the announced body of {MAX_INSTALLER + MIB} bytes")

    def test_a_forged_installer_is_never_named_and_leaves_nothing(self):
        installer = b"MZ" + b"\x90\x00" * 512 + b"Tavro test installer\n"
        other_key = self.home.root / "other.key"
        subprocess.run(["minisign", "-G", "-W", "-p", str(self.home.root / "other.pub"), "-s", str(other_key)],
                       check=True, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        cases = [
            ("signed with another key", installer, self.sign(installer, "foreign.exe", key=other_key),
             "the signature was made with another key"),
            ("changed after signing", installer + b"\0", self.sign(installer, "Tavro-setup.exe"),
             "the signature does not match the file"),
        ]
        for what, served, signature, failure in cases:
            with self.subTest(what):
                self.offer(Response(body=served, content_type="application/octet-stream"), signature)
                watch = FolderWatch(self.tmp)
                self.addCleanup(watch.close)
                steps = self.install(PAGE_TIMEOUT)
                self.assert_refused(steps, f"Minisign: {failure}")
                self.assertEqual(watch.named(INSTALLER_NAME), [], "a forged installer got its name")

    def refused_archive(self, entries):
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w") as out:
            for name, content, mode in entries:
                info = zipfile.ZipInfo(name)
                info.create_system = 3
                info.external_attr = mode << 16
                out.writestr(info, content)
        data = archive.getvalue()
        self.offer(Response(body=data, content_type="application/zip"), self.sign(data, "Tavro-setup.zip"))
        self.assert_refused(self.install(PAGE_TIMEOUT), "Extract: the archive entry ")

    def test_an_archive_with_a_link_chain_is_refused(self):
        self.refused_archive([("x/", b"", 0o40755), ("x/b", b"..", 0o120777),
                              ("setup.exe", b"x/b/../planted.exe", 0o120777)])

    def test_an_archive_with_dot_entries_is_refused(self):
        self.refused_archive([("Tavro-setup.exe", b"MZ", 0o100644), (".", b"MZ planted", 0o100644),
                              ("./", b"..", 0o120777)])

    def test_a_200_mb_installer_is_prepared_within_the_memory_bound(self):
        installer = b"MZ" + os.urandom(MIB) * 200
        self.offer(Response(body=installer, content_type="application/octet-stream"),
                   self.sign(installer, "Tavro-setup.exe"))
        watch = FolderWatch(self.tmp)
        self.addCleanup(watch.close)
        steps = self.install(120)
        download = self.journal.requests_for(INSTALLER)
        self.assertEqual(len(download), 1)
        self.assertEqual(download[0].host, "tavro.test")
        self.assertEqual(download[0].headers.get("accept"), "application/octet-stream")
        self.assertTrue(download[0].headers.get("user-agent"), "the download names its client")
        prepared = watch.named(INSTALLER_NAME)
        self.assertEqual(len(prepared), 1, watch.seen)
        self.assertTrue(prepared[0].parent.name.startswith(f"{PRODUCT_NAME}-{NEW_VERSION}-updater-"), prepared)
        self.assertEqual(prepared[0].parent.parent, self.tmp)
        # Verified and named, but this platform cannot start it: the folder goes.
        self.assert_refused(steps, f"Unsupported: cannot start {INSTALLER_NAME}")
