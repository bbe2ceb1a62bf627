"""The update prompt: the program asks the update endpoint at once after start,
shows a native dialog in the user's language when a newer version is
published, stays usable while the dialog is open, and keeps running after
"Later" and after an installer that this Linux build cannot start. No
dialog shows when nothing is offered or the endpoint fails."""

import base64
import dataclasses
import json
import subprocess
import time

from harness import E2ETest, PAGE_TIMEOUT, PRODUCT_NAME
from sandbox import wait_until
from screen import Box
from service import Response, writes_itself

MANIFEST = "/desktop/latest.json"
INSTALLER = "/desktop/Tavro-0.2.0-setup.exe"
NEW_VERSION = "0.2.0"
THIS_TARGET = "linux-x86_64"  # this build has no packaging marker, so only os-arch is looked for
DIALOG_TIMEOUT = 30
QUIET_PERIOD = 3.0            # how long a dialog that should not come is watched for


@dataclasses.dataclass(frozen=True)
class PromptTexts:
    lang: str
    ocr: str
    title: str
    body: str
    install: str
    later: str


ENGLISH = PromptTexts("en_US.UTF-8", "eng", "Update available",
                      f"{PRODUCT_NAME} {NEW_VERSION} is available. Install it now? The app will restart.",
                      "Install", "Later")
GERMAN = PromptTexts("de_DE.UTF-8", "deu", "Update verfügbar",
                     f"{PRODUCT_NAME} {NEW_VERSION} ist verfügbar. Jetzt installieren? Die App startet danach neu.",
                     "Installieren", "Später")
PROMPT_TITLES = (ENGLISH.title, GERMAN.title)


class UpdateTest(E2ETest):
    def setUp(self):
        super().setUp()
        if self.world.keys is None:
            self.skipTest("no update signing keys: run with --keys")
        self.service.dashboard = "update/dashboard.html"
        self.service.up()

    # The published release ------------------------------------------------

    def sign(self, data, name):
        """The manifest's signature of data: the minisign signature file, base64."""
        folder = self.home.root / "release"
        folder.mkdir(exist_ok=True)
        path = folder / name
        path.write_bytes(data)
        subprocess.run(["minisign", "-S", "-s", str(self.world.keys / "update.key"), "-m", str(path)],
                       check=True, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        return base64.b64encode(path.with_name(name + ".minisig").read_bytes()).decode()

    def publish(self, version=NEW_VERSION, target=THIS_TARGET):
        """A release with a signed Windows installer for target."""
        installer = b"MZ" + b"\x90\x00" * 512 + b"Tavro test installer\n"
        manifest = {
            "version": version,
            "notes": "Test release",
            "pub_date": "2025-01-15T10:00:00Z",
            "platforms": {target: {"url": f"https://tavro.test{INSTALLER}",
                                   "signature": self.sign(installer, "Tavro-setup.exe")}},
        }
        self.service.route(MANIFEST, Response(body=json.dumps(manifest).encode(),
                                              content_type="application/json"))
        self.service.route(INSTALLER, Response(body=installer, content_type="application/octet-stream"))

    # The dialog -----------------------------------------------------------

    def wait_prompt(self, program, texts):
        try:
            return self.screen.wait_window(texts.title, DIALOG_TIMEOUT)
        except TimeoutError:
            self.fail(f"no dialog titled {texts.title!r} (running: {program.running()});"
                      f" the service saw {self.journal.paths()}; output:\n{program.output()[-3000:]}")

    def dialog_box(self, dialog):
        """The dialog's place on the screen with its frame, once the window
        manager has put it there."""
        seen = []

        def settled():
            seen.append(self.screen.geometry(dialog))
            return len(seen) >= 3 and len(set(seen[-3:])) == 1 and seen[-1]
        x, y, width, height = wait_until(settled, 10, interval=0.1, what="the dialog to settle")
        # xdotool's position of a framed window can be off by the frame's
        # title bar: take a margin that holds the frame as well.
        margin = 40
        return Box(max(0, x - margin), max(0, y - margin), width + 2 * margin, height + 2 * margin)

    def read_prompt(self, dialog, texts):
        """Checks the dialog's title, body and buttons; gives the two buttons' boxes."""
        self.assertEqual(self.screen.title(dialog), texts.title)
        area = self.dialog_box(dialog)
        shot, body = self.screen.wait_phrase(texts.body, area, PAGE_TIMEOUT, f"{self.slug}-prompt", texts.ocr)
        # The phrase may be read with a letter amiss; the version must be exact.
        self.assertIn(NEW_VERSION, [w.text for w in shot.words(body, texts.ocr)])
        buttons = {}
        for label in (texts.install, texts.later):
            buttons[label] = shot.find_phrase(label, area, texts.ocr)
            self.assertIsNotNone(buttons[label], f"no button {label!r}; the dialog reads"
                                 f" {shot.text(area, texts.ocr)!r}")
            self.assertGreater(buttons[label].top, body.bottom, f"{label!r} is below the question")
        self.assertLess(buttons[texts.install].left, buttons[texts.later].left, "Install comes first")
        return buttons

    def click(self, x, y):
        """A click at (x, y). xdotool's synchronous move waits for the pointer
        to move, so a pointer that is there already is nudged aside first."""
        if self.pointer() == (x, y):
            x += 3
        self.screen.click(x, y)

    def pointer(self):
        found = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                               timeout=15, env={"PATH": "/usr/bin:/bin", "DISPLAY": self.screen.display})
        values = dict(line.split("=", 1) for line in found.stdout.split())
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def press(self, dialog, button):
        self.screen.activate(dialog)  # clicking the dashboard may have raised it over the dialog
        self.click(*button.centre)

    def wait_prompt_gone(self, title):
        wait_until(lambda: not self.screen.windows(title), 10, what=f"the dialog {title!r} to close")

    def assert_no_prompt_for(self, seconds, program):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            shown = [t for t in PROMPT_TITLES if self.screen.windows(t)]
            self.assertEqual(shown, [], "an update prompt showed")
            self.assertTrue(program.running(), f"the program ended; output:\n{program.output()[-3000:]}")
            time.sleep(0.2)

    # The main window ------------------------------------------------------

    def click_main_window(self, window, avoid=None):
        """Clicks the dashboard somewhere the dialog does not cover and waits
        for the page's report of that click."""
        x, y, width, height = self.screen.geometry(window)
        seen = len([r for r in self.journal.reports if r.get("event") == "click"])
        for px, py in ((x + 80, y + 80), (x + width - 80, y + height - 80),
                       (x + width - 80, y + 80), (x + 80, y + height - 80)):
            if avoid is None or not Box(px, py, 1, 1).inside(avoid):
                break
        else:
            self.fail("the dialog covers every corner of the main window")
        self.click(px, py)
        return self.journal.wait_report(PAGE_TIMEOUT, event="click", clicks=seen + 1)


class UpdatePrompt(UpdateTest):
    def test_english_prompt_later_leaves_the_program_running_and_does_not_ask_again(self):
        self.publish()
        program, window = self.start_tavro(ENGLISH.lang)
        dialog = self.wait_prompt(program, ENGLISH)
        self.assertNotEqual(dialog, window)
        buttons = self.read_prompt(dialog, ENGLISH)
        manifest = self.journal.requests_for(MANIFEST)
        self.assertEqual(len(manifest), 1)
        self.assertEqual(manifest[0].headers.get("accept"), "application/json")

        # No owner window: the dashboard takes clicks while the dialog waits.
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="update-dashboard")
        self.click_main_window(window, avoid=self.dialog_box(dialog))
        self.assertEqual(self.screen.windows(ENGLISH.title), [dialog], "the prompt stays open")

        self.press(dialog, buttons[ENGLISH.later])
        self.wait_prompt_gone(ENGLISH.title)
        self.assert_no_prompt_for(QUIET_PERIOD, program)
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.click_main_window(window)
        self.assertEqual(len(self.journal.requests_for(MANIFEST)), 1, "no second check during the run")
        self.assertEqual(self.journal.requests_for(INSTALLER), [], "Later downloads nothing")

    def test_german_prompt_install_downloads_the_installer_and_the_program_goes_on(self):
        self.publish()
        program, window = self.start_tavro(GERMAN.lang)
        dialog = self.wait_prompt(program, GERMAN)
        buttons = self.read_prompt(dialog, GERMAN)
        self.assertEqual(self.journal.requests_for(INSTALLER), [], "nothing is downloaded before the answer")

        self.press(dialog, buttons[GERMAN.install])
        download = self.journal.wait_request(INSTALLER, PAGE_TIMEOUT)
        self.assertEqual(download.host, "tavro.test")
        self.assertEqual(download.headers.get("accept"), "application/octet-stream")
        self.assertTrue(download.headers.get("user-agent"), "the download names its client")
        self.wait_prompt_gone(GERMAN.title)

        # A Windows installer cannot start here: the failure stays silent and
        # the program goes on as it was, window and all.
        self.assert_no_prompt_for(QUIET_PERIOD, program)
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="update-dashboard")
        self.click_main_window(window)
        self.assertEqual(len(self.journal.requests_for(INSTALLER)), 1)
        self.assertEqual(len(self.journal.requests_for(MANIFEST)), 1)

    def test_a_german_prompt_closed_with_escape_counts_as_later(self):
        self.publish()
        program, window = self.start_tavro(GERMAN.lang)
        dialog = self.wait_prompt(program, GERMAN)
        self.screen.activate(dialog)
        self.screen.key("Escape")
        self.wait_prompt_gone(GERMAN.title)
        self.assert_no_prompt_for(QUIET_PERIOD, program)
        self.assertEqual(self.journal.requests_for(INSTALLER), [])
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])


class NoPrompt(UpdateTest):
    """Nothing to offer, or no answer worth reading: the program checks once and says nothing."""

    def assert_checked_without_prompt(self):
        program, window = self.start_tavro(ENGLISH.lang)
        self.journal.wait_request(MANIFEST, PAGE_TIMEOUT)
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="update-dashboard")
        self.assert_no_prompt_for(QUIET_PERIOD, program)
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.assertEqual(len(self.journal.requests_for(MANIFEST)), 1, "no retry within the cycle")
        self.assertEqual(self.journal.requests_for(INSTALLER), [])
        self.click_main_window(window)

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

    def test_newer_version_only_for_windows(self):
        self.publish(target="windows-x86_64")
        self.assert_checked_without_prompt()

    def test_published_version_is_the_running_one(self):
        self.publish(version="0.1.1")
        self.assert_checked_without_prompt()
