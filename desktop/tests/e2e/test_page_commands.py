"""Page commands from real pages: which pages the program admits (the
service's HTTPS pages and their frames of the same origin) and which it
refuses (plain HTTP, other hosts, frames of other hosts), and what the three
page-facing plug-ins do on the desktop: links to other sites go to the
default handler, confirm() asks in a native dialog, notifications and the
badge count reach the session bus, and a file manager that never answers
show-in-folder holds up neither the window nor the page's other commands."""

import json
import pathlib
import subprocess
import threading
import urllib.parse

from harness import E2ETest, FIXTURES, PAGE_TIMEOUT, PRODUCT_NAME, PYTHON
from program import stop_group
from sandbox import wait_until
from screen import Box, near
from service import Response

HERE = pathlib.Path(__file__).resolve().parent
# The test build's own identifier (scripts/test-e2e), not the default one, and
# with a character that a D-Bus object path cannot hold.
APP_IDENTIFIER = "test.tavro-e2e.app"
LAUNCHER_ENTRY_PATH = "/test/tavro_e2e/app/launcher"
DIALOG_TIMEOUT = 20

# What the service's own pages may send, and what they get back.
ADMITTED = {
    "notification.is_permission_granted": {"ok": True, "value": True},
    "window.set_badge_count": {"ok": True, "value": None},
}
LOCAL_ONLY_OR_NEVER = ("app.get_version", "window.get_title", "updater.check", "dialog.open_file")
# Admitted from service pages, but the opener's scopes refuse a file address.
OPEN_FILE_ADDRESS = "opener.open_url"


def refused(command):
    """A refusal at the page, with an error that names the command."""
    return ("refused", f"command {command} ")


class PageCommandTest(E2ETest):
    def open_page(self, address=None, site_file=None):
        """Starts the program with its dashboard at the given site file, or
        sent on from the dashboard to the given address."""
        if site_file:
            self.service.dashboard = site_file
        if address:
            self.service.route("/dashboard", Response(status=302, headers={"Location": address}))
        self.service.up()
        return self.start_tavro()

    def gate(self, name="go"):
        """A route that holds the page's request at the named gate until the
        event is set."""
        released = threading.Event()

        def hold(request):
            released.wait(PAGE_TIMEOUT)
            return Response(body=b"go\n")
        self.service.route(f"/commands/{name}", hold)
        self.addCleanup(released.set)
        return released

    def start_bus_service(self, program, script, name):
        """One of the recording services of fixtures_commands on the program's
        session bus; gives the function that reads what it recorded so far."""
        record = self.home.root / f"{name}.jsonl"
        log = open(self.world.artifacts / f"{self.slug}-{name}.log", "ab")
        self.addCleanup(log.close)
        server = subprocess.Popen([PYTHON, str(FIXTURES / script), str(record)],
                                  env=program.environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                  start_new_session=True)
        self.addCleanup(stop_group, server)

        def events():
            if server.poll() is not None:
                self.fail(f"the {name} ended early")
            return [json.loads(line) for line in record.read_text().splitlines()] if record.exists() else []
        wait_until(lambda: any(e["event"] == "ready" for e in events()), PAGE_TIMEOUT, what=f"the {name}")
        return events

    def assert_outcomes(self, report, expected):
        self.assertEqual(report["internals"], "object", "the page has the command bridge")
        results = report["results"]
        self.assertEqual(set(results), set(expected))
        for command, wanted in expected.items():
            with self.subTest(command=command, role=report["role"]):
                outcome = results[command]
                if isinstance(wanted, tuple):
                    _kind, text = wanted
                    self.assertFalse(outcome["ok"], outcome)
                    self.assertIn(text, outcome["error"])
                    self.assertIn("not allowed", outcome["error"])
                else:
                    self.assertEqual(outcome, wanted)

    @staticmethod
    def service_page_outcomes():
        expected = dict(ADMITTED)
        expected.update({c: refused(c) for c in LOCAL_ONLY_OR_NEVER})
        # the grant admits the command; the scope then refuses the address
        expected[OPEN_FILE_ADDRESS] = ("scope", "opening file:///etc/hostname")
        return expected

    @staticmethod
    def refused_page_outcomes():
        commands = [*ADMITTED, *LOCAL_ONLY_OR_NEVER, OPEN_FILE_ADDRESS]
        return {c: refused(c) for c in commands}


class Admission(PageCommandTest):
    """The same page, from four addresses."""

    def probe(self, **where):
        self.open_page(**where)
        return self.journal.wait_report(PAGE_TIMEOUT, event="commands")

    def test_service_page_over_https_sends_the_granted_commands_only(self):
        report = self.probe(site_file="commands.html")
        self.assertEqual(report["href"], "https://tavro.test/dashboard")
        self.assert_outcomes(report, self.service_page_outcomes())
        # The page-bridge object carries the members of the four plug-ins,
        # which send their commands under the same grants.
        bridge = report["bridge"]
        self.assertEqual(bridge["members"], ["app", "dialog", "event", "image", "invoke", "menu", "notification",
                                             "opener", "path", "resources", "tray", "updater", "webview", "window"])
        self.assertEqual(bridge["results"]["notification.isPermissionGranted"], {"ok": True, "value": True})
        self.assertFalse(bridge["results"]["updater.check"]["ok"])
        self.assertIn("command updater.check is not allowed", bridge["results"]["updater.check"]["error"])

    def test_sub_domain_page_over_https_is_admitted_too(self):
        report = self.probe(address="https://www.tavro.test/site/commands.html?role=www#part")
        self.assertEqual(report["_host"], "www.tavro.test")
        self.assert_outcomes(report, self.service_page_outcomes())

    def test_service_page_over_plain_http_is_refused_everything(self):
        report = self.probe(address="http://tavro.test/site/commands.html?role=http")
        self.assertEqual(report["_scheme"], "http", "the page was not upgraded to HTTPS")
        self.assert_outcomes(report, self.refused_page_outcomes())

    def test_page_of_another_host_is_refused_everything(self):
        report = self.probe(address="https://other.test/site/commands.html?role=other")
        self.assertEqual(report["_host"], "other.test")
        self.assert_outcomes(report, self.refused_page_outcomes())


class Frames(PageCommandTest):
    def test_frame_of_another_host_is_refused_inside_an_admitted_page(self):
        self.open_page(site_file="commands_frames.html")
        top = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role="top")
        same = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role="same-origin-frame")
        cross = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role="cross-origin-frame")
        self.assertEqual((top["topLevel"], same["topLevel"], cross["topLevel"]), (True, False, False))
        self.assertEqual(cross["_host"], "other.test")
        # A frame is judged by its own address, not by the page around it.
        self.assert_outcomes(top, self.service_page_outcomes())
        self.assert_outcomes(same, self.service_page_outcomes())
        self.assert_outcomes(cross, self.refused_page_outcomes())

    def test_sandboxed_frame_of_the_service_is_refused_beside_its_own_frame(self):
        self.open_page(site_file="commands_sandboxed.html")
        sandboxed = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role="sandboxed-frame")
        own = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role="own-frame")
        # Both come from the service's own address; only the sandbox differs.
        self.assertEqual((sandboxed["_host"], own["_host"]), ("tavro.test", "tavro.test"))
        self.assertEqual(sandboxed["href"], "https://tavro.test/site/commands.html?role=sandboxed-frame")
        self.assert_outcomes(own, self.service_page_outcomes())
        self.assert_outcomes(sandboxed, self.refused_page_outcomes())


class KeptFunctions(PageCommandTest):
    """A page keeps the command function of a child frame of its own, sends
    the child to a page that is admitted, and calls the kept function."""

    ROBOTS = "https://tavro.test/robots.txt"
    LOGO = "tavro://localhost/logo.png"

    def kept_function_report(self, role):
        report = self.journal.wait_report(PAGE_TIMEOUT, event="commands", role=role)
        self.assertEqual(report["_host"], "other.test")
        return report

    @staticmethod
    def foreign_page(role, target):
        return ("https://other.test/site/commands_kept.html?role=" + role + "&target="
                + urllib.parse.quote(target, safe=""))

    def test_kept_function_of_a_foreign_page_does_not_speak_for_the_service(self):
        self.open_page(address=self.foreign_page("foreign-top", self.ROBOTS))
        report = self.kept_function_report("foreign-top")
        self.assertTrue(report["topLevel"])
        self.assert_outcomes(report, self.refused_page_outcomes())

    def test_kept_function_of_a_foreign_frame_in_the_dashboard_does_not_speak_for_the_service(self):
        self.open_page(site_file="commands_kept_frame.html")
        report = self.kept_function_report("foreign-frame")
        self.assertFalse(report["topLevel"])
        self.assert_outcomes(report, self.refused_page_outcomes())

    def test_kept_function_does_not_speak_for_a_local_page_and_remote_pages_cannot_load_one(self):
        self.open_page(address=self.foreign_page("towards-local", self.LOGO))
        image = self.journal.wait_report(PAGE_TIMEOUT, event="image", role="towards-local")
        self.assertEqual(image["image"], "blocked", "a remote page loaded a local file")
        report = self.kept_function_report("towards-local")
        self.assert_outcomes(report, self.refused_page_outcomes())


class ExternalLinks(PageCommandTest):
    def test_new_tab_link_to_another_site_goes_to_the_default_handler(self):
        record = self.install_default_browser()
        program, window = self.open_page(site_file="commands_link.html")
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="link")
        x, y, width, height = self.screen.geometry(window)
        self.screen.activate(window)
        self.screen.click(x + width // 2, y + height // 2)
        click = self.journal.wait_report(PAGE_TIMEOUT, event="click")
        self.assertEqual((click["target"], click["defaultPrevented"]), ("out", True), click)

        opened = wait_until(lambda: record.exists() and record.read_text().splitlines(), PAGE_TIMEOUT,
                            what="the default handler to be started")
        self.assertEqual(opened, ["https://other.test/elsewhere?from=tavro"])
        # What the program set for its own start stays out of the handler's world.
        handler_environment = json.loads(record.with_name(record.name + ".environment").read_text())
        self.assertNotIn("GDK_GL", handler_environment)
        self.assertNotIn("WEBKIT_DISABLE_COMPOSITING_MODE", handler_environment)
        self.assertEqual(handler_environment.get("HOME"), str(self.home.home))
        # The window neither followed the link nor opened a second one.
        self.assertEqual(self.journal.requests_for("/elsewhere"), [])
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.assertEqual(len([r for r in self.journal.reports if r.get("page") == "link"]), 1)
        self.assertTrue(program.running())


class ConfirmDialog(PageCommandTest):
    """The native message dialog: its question, its two buttons in order, no
    owner window, and the answer of each way to close it."""

    def wait_dialog(self, main_window):
        """The native dialog: the program's other window, titled as the product."""
        found = wait_until(lambda: [w for w in self.screen.windows(PRODUCT_NAME) if w != main_window],
                           DIALOG_TIMEOUT, interval=0.1, what="the native dialog")
        self.assertEqual(len(found), 1, "one dialog at a time")
        return found[0]

    def settled_geometry(self, window):
        """The window's place once the window manager has put it there."""
        seen = []

        def settled():
            seen.append(self.screen.geometry(window))
            return len(seen) >= 3 and len(set(seen[-3:])) == 1 and seen[-1]
        return wait_until(settled, DIALOG_TIMEOUT, interval=0.1, what="the dialog to settle")

    def read(self, dialog, question):
        """Reads the question in the dialog; gives the screenshot and the
        dialog's area."""
        x, y, width, height = self.settled_geometry(dialog)
        # xdotool's position of a framed window can be off by the frame's size
        margin = 48
        area = Box(x - margin, y - margin, width + 2 * margin, height + 2 * margin)
        shot, _ = self.screen.wait_phrase(question, area, DIALOG_TIMEOUT, f"{self.slug}-dialog")
        return shot, area

    def button(self, shot, area, label):
        box = shot.find_phrase(label, area)
        self.assertIsNotNone(box, f"no button {label!r} in the dialog; it reads {shot.text(area)!r}")
        return box

    def press(self, dialog, question, label):
        """Reads the question in the dialog, then clicks the button labelled label."""
        shot, area = self.read(dialog, question)
        self.screen.activate(dialog)
        self.screen.click(*self.button(shot, area, label).centre)
        self.wait_closed(dialog)

    def wait_closed(self, dialog):
        wait_until(lambda: dialog not in self.screen.windows(PRODUCT_NAME), DIALOG_TIMEOUT,
                   what="the dialog to close")

    def click_page(self, window, avoid):
        """Clicks the page somewhere the dialog does not cover and waits for
        the page's report of that click."""
        x, y, width, height = self.screen.geometry(window)
        corners = ((x + 80, y + 80), (x + width - 80, y + height - 80),
                   (x + width - 80, y + 80), (x + 80, y + height - 80))
        free = [c for c in corners if not Box(*c, 1, 1).inside(avoid)]
        self.assertTrue(free, "the dialog covers every corner of the main window")
        self.screen.click(*free[0])
        return self.journal.wait_report(PAGE_TIMEOUT, event="click", clicks=1)

    def assert_answer(self, round, answer):
        report = self.journal.wait_report(PAGE_TIMEOUT, event="confirm", round=round)
        self.assertEqual((report["kind"], report["answer"]), ("promise", answer))

    def test_confirm_asks_natively_and_the_page_gets_the_answer(self):
        program, window = self.open_page(site_file="commands_confirm.html")

        first = self.wait_dialog(window)
        shot, area = self.read(first, "Delete draft invoice 1?")
        ok, cancel = self.button(shot, area, "OK"), self.button(shot, area, "Cancel")
        self.assertLess(ok.left, cancel.left, "the first button comes first")
        # No owner window: the page takes clicks while the dialog waits.
        self.click_page(window, avoid=area)
        self.assertIn(first, self.screen.windows(PRODUCT_NAME), "the dialog stays open")
        self.press(first, "Delete draft invoice 1?", "Cancel")
        self.assert_answer(1, False)

        self.press(self.wait_dialog(window), "Delete draft invoice 2?", "OK")
        self.assert_answer(2, True)

        # Escape closes the dialog without a choice: the second button's answer.
        third = self.wait_dialog(window)
        self.read(third, "Delete draft invoice 3?")
        self.screen.activate(third)
        self.screen.key("Escape")
        self.wait_closed(third)
        self.assert_answer(3, False)
        self.assertTrue(program.running())


class Notifications(PageCommandTest):
    def start_notification_server(self, program):
        """The recording notification service on the program's session bus."""
        return self.start_bus_service(program, "notification_server.py", "notification-server")

    def test_notification_and_badge_count_reach_the_desktop(self):
        released = self.gate()
        program, _ = self.open_page(site_file="commands_notify.html")
        loaded = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="notify")
        self.assertEqual(loaded["permission"], "granted")
        events = self.start_notification_server(program)
        released.set()

        report = self.journal.wait_report(PAGE_TIMEOUT, event="notified")
        self.assertEqual(report["shown"], "show")
        self.assertEqual(report["badge"], {"ok": True, "value": None})
        shown = wait_until(lambda: [e for e in events() if e["event"] == "notify"], PAGE_TIMEOUT,
                           what="the notification")
        self.assertEqual(len(shown), 1)
        self.assertEqual((shown[0]["summary"], shown[0]["body"]), ("Invoice paid", "INV-1042 was paid in full."))
        self.assertEqual(shown[0]["app_name"], PRODUCT_NAME)
        self.assertEqual(shown[0]["hints"].get("desktop-entry"), APP_IDENTIFIER)
        badge = wait_until(lambda: [e for e in events() if e["event"] == "launcher"], PAGE_TIMEOUT,
                           what="the launcher-entry update")
        self.assertEqual(badge[-1]["app_uri"], f"application://{APP_IDENTIFIER}.desktop")
        self.assertEqual(badge[-1]["path"], LAUNCHER_ENTRY_PATH)
        self.assertEqual(badge[-1]["properties"], {"count": 7, "count-visible": True})

    def test_without_a_notification_service_the_page_hears_an_error(self):
        released = self.gate()
        released.set()
        program, _ = self.open_page(site_file="commands_notify.html")
        report = self.journal.wait_report(PAGE_TIMEOUT, event="notified")
        self.assertEqual(report["shown"], "error")
        self.assertTrue(program.running())


class ShowInFolder(PageCommandTest):
    """A file manager that never answers holds up neither the window nor the
    page's other commands."""

    ITEM_URI = "file:///tmp/Rechnungen%202024/r%C3%A9sum%C3%A9.pdf"
    RED, BLUE = (200, 40, 40), (40, 40, 200)

    def test_a_file_manager_that_never_answers_holds_up_nothing_else(self):
        released = self.gate("go")
        asked = self.gate("asked")
        program, window = self.open_page(site_file="commands_folder.html")
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="folder")
        events = self.start_bus_service(program, "file_manager.py", "file-manager")
        released.set()

        calls = wait_until(lambda: [e for e in events() if e["event"] != "ready"], PAGE_TIMEOUT,
                           what="the file manager to be asked")
        self.assertEqual(calls, [{"event": "ShowItems", "uris": [self.ITEM_URI], "startup_id": ""}])
        # The question is open, and stays so: the page sends its next command.
        asked.set()
        report = self.journal.wait_report(PAGE_TIMEOUT, event="badge")
        self.assertEqual(report["badge"], {"ok": True, "value": None})
        self.assertTrue(report["asking"], "the badge count was answered only after the file manager's question")

        # The window paints the page's colours by turns meanwhile.
        x, y, width, height = self.screen.geometry(window)
        centre = (x + width // 2, y + height // 2)
        for colour in (self.RED, self.BLUE, self.RED):
            self.screen.wait_pixel(centre, lambda seen, wanted=colour: near(seen, wanted), PAGE_TIMEOUT,
                                   f"{self.slug}-painted")
        self.assertEqual([r for r in self.journal.reports if r.get("event") == "folder"], [],
                         "the file manager's question was given up while the test looked")
        self.assertTrue(program.running())
