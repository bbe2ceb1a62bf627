"""Start-up and the main window: its title and size, the start page on the
program's own scheme, the dashboard, the offline screen and its retry button."""

import os
import pathlib
import signal
import socket
import threading
import time

from harness import E2ETest, PAGE_TIMEOUT, PRODUCT_NAME
from sandbox import wait_until
from screen import Box, near
from service import Response, writes_itself

DASHBOARD = "https://tavro.test/dashboard"
BRAND = (0xC6, 0xA1, 0x46)        # the retry button
BACKGROUND = (0xFE, 0xFB, 0xF6)   # the overlay's light background
BUTTON_THRESHOLD = 60             # dark label on the gold button: read in black and white


class MainWindow(E2ETest):
    def setUp(self):
        super().setUp()
        self.service.up()
        self.program, self.window = self.start_tavro()

    def test_one_window_with_the_product_name_at_its_inner_size(self):
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [self.window])
        self.assertEqual(self.screen.size(self.window), (1400, 900))
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")
        self.assertEqual(self.screen.title(self.window), PRODUCT_NAME, "the page's title is not the window's")

    def test_inner_area_cannot_be_made_smaller_than_the_minimum(self):
        self.assertIn("minimum size: 960 by 640", self.screen.normal_hints(self.window))
        self.screen.resize(self.window, 500, 300)
        self.assertEqual(self.screen.wait_size_settled(self.window, 10, unlike=(1400, 900)), (960, 640))
        self.screen.resize(self.window, 1200, 800)
        self.assertEqual(self.screen.wait_size_settled(self.window, 10, unlike=(960, 640)), (1200, 800))
        self.assertTrue(self.program.running())


def child_with_library(pid, name, library):
    """The pid of a child process of pid whose command name is name and that
    has library mapped, or None."""
    for status in pathlib.Path("/proc").glob("[0-9]*/status"):
        try:
            fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
            if fields.get("PPid", "").strip() != str(pid) or fields.get("Name", "").strip() != name:
                continue
            if library in (status.parent / "maps").read_text():
                return int(status.parent.name)
        except OSError:
            continue  # gone meanwhile
    return None


class FirstShow(E2ETest):
    # The window maps once its first document has committed; the guard that
    # maps it should no event come waits 2 s.
    SOONER_THAN_THE_GUARD = 1.5

    def test_window_shows_at_once_when_the_web_process_ends_before_the_start_page(self):
        self.service.up()
        program = self.launch_tavro()
        # Ended while the engine still launches it, the web process takes the
        # whole program down with it (the engine's own abort); once it has
        # loaded the page bridge it is running, and it has no page yet.
        web = wait_until(lambda: child_with_library(program.process.pid, "WebKitWebProces", "libtavro_page_bridge"),
                         30, interval=0.002, what="the engine's web process with the page bridge")
        os.kill(web, signal.SIGKILL)
        ended = time.monotonic()
        window = self.wait_main_window(program)
        self.assertLess(time.monotonic() - ended, self.SOONER_THAN_THE_GUARD, "the window waited for the guard")
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [window])
        self.assertEqual(self.journal.requests_for("/robots.txt"), [],
                         "the start page ran before the web process ended")
        self.assertTrue(program.running())


class StartPage(E2ETest):
    def test_probe_then_dashboard_when_the_service_answers(self):
        self.service.up()
        self.start_tavro()
        report = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")
        self.assertEqual(report["href"], DASHBOARD)
        # The start page came from the program itself: the service's first
        # request is the probe, the second the dashboard that replaced it.
        self.assertEqual(self.journal.paths()[:2], ["GET /robots.txt", "GET /dashboard"])
        self.assertEqual(self.journal.page_requests()[0].host, "tavro.test")
        self.assertEqual(report["historyLength"], 1, "the dashboard replaced the start page's entry")
        self.assertEqual((report["offlineScript"], report["downloadScript"]), ("object", "object"))

    def test_an_error_status_counts_as_an_answer(self):
        self.service.up()
        self.service.route("/robots.txt", Response(status=503))
        self.start_tavro()
        self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")

    def test_going_back_from_the_dashboard_stays_on_it(self):
        self.service.up()
        self.service.dashboard = "dashboard_back.html"
        self.start_tavro()
        after = self.journal.wait_report(PAGE_TIMEOUT, event="after-back")
        self.assertEqual(after["href"], DASHBOARD)
        self.assertEqual(len(self.journal.requests_for("/robots.txt")), 1, "the start page did not run again")
        self.assertEqual(len(self.journal.requests_for("/dashboard")), 1)


class OfflineScreen(E2ETest):
    """The service is down when the program starts."""

    def offline_screen(self, window, heading, languages):
        """Waits for the overlay's heading; gives the box of the window's middle,
        where the overlay's card lies, the shot and the heading's box."""
        x, y, width, height = self.screen.geometry(window)
        area = Box(x + width // 2 - 400, y + height // 2 - 300, 800, 600)
        shot, heading_box = self.screen.wait_phrase(heading, area, PAGE_TIMEOUT, f"{self.slug}-offline",
                                                    languages)
        return area, shot, heading_box

    def retry_button(self, shot, area, heading_box, label, languages):
        below = Box(area.left, heading_box.bottom, area.width, area.bottom - heading_box.bottom)
        button = shot.colour_box(BRAND, below)
        self.assertIsNotNone(button, "no retry button in the brand colour below the heading")
        self.assertLess(abs(button.centre[0] - heading_box.centre[0]), 30, "both are centred")
        margin = Box(button.left - 4, button.top - 4, button.width + 8, button.height + 8)
        self.assertIsNotNone(shot.find_phrase(label, margin, languages, BUTTON_THRESHOLD),
                             f"button reads {shot.text(margin, languages, BUTTON_THRESHOLD)!r}")
        return button

    def assert_logo_above(self, shot, heading_box):
        above = Box(heading_box.centre[0] - 32, heading_box.top - 100, 64, 80)
        self.assertLess(shot.share_of_colour(BACKGROUND, above), 0.7, "the start page's logo is shown")

    def test_german_screen_and_retry_opens_the_dashboard(self):
        program, window = self.start_tavro(lang="de_DE.UTF-8")
        area, shot, heading = self.offline_screen(window, "Keine Internetverbindung", "deu")
        self.assertIsNotNone(shot.find_phrase("Tavro benötigt eine Internetverbindung.", area, "deu"))
        self.assert_logo_above(shot, heading)
        button = self.retry_button(shot, area, heading, "Erneut versuchen", "deu")

        self.service.up()
        self.assert_nothing_requested_for(2.0)
        self.screen.click(*button.centre)
        report = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")
        self.assertEqual(report["href"], DASHBOARD)
        self.assertEqual(report["language"], "de-DE")
        self.assertEqual(self.journal.paths()[:2], ["GET /robots.txt", "GET /dashboard"])

    def test_a_failed_retry_keeps_the_screen_with_its_button(self):
        program, window = self.start_tavro(lang="en_US.UTF-8")
        area, shot, heading = self.offline_screen(window, "You're offline", "eng")
        button = self.retry_button(shot, area, heading, "Try again", "eng")

        release = threading.Event()

        @writes_itself
        def hold_then_break_off(request, handler):
            release.wait(PAGE_TIMEOUT)
            handler.close_connection = True
            handler.connection.shutdown(socket.SHUT_RDWR)
        self.service.route("/robots.txt", hold_then_break_off)
        self.service.up()
        self.screen.click(*button.centre)
        # The checking state lasts at most the probe's 6 s: watch a pixel of the
        # button, which pales while disabled, and read the shots afterwards.
        edge = (button.left + 4, button.centre[1])
        row = Box(area.left, button.top - 8, area.width, button.height + 16)
        checking = self.screen.wait_pixel(edge, lambda colour: not near(colour, BRAND), PAGE_TIMEOUT,
                                          f"{self.slug}-checking")
        self.assertIsNotNone(checking.find_phrase("Checking connection...", row, threshold=BUTTON_THRESHOLD),
                             checking.text(row, threshold=BUTTON_THRESHOLD))
        release.set()
        shot = self.screen.wait_pixel(edge, lambda colour: near(colour, BRAND), PAGE_TIMEOUT,
                                      f"{self.slug}-after-retry")
        self.assertIsNotNone(shot.find_phrase("Try again", row, threshold=BUTTON_THRESHOLD))
        self.assertIsNotNone(shot.find_phrase("You're offline", area))
        self.assertEqual(self.journal.requests_for("/dashboard"), [])
        self.assertTrue(program.running())

    def test_english_for_languages_without_texts(self):
        program, window = self.start_tavro(lang="fr_FR.UTF-8")
        area, shot, heading = self.offline_screen(window, "You're offline", "eng")
        self.assertIsNotNone(shot.find_phrase("Tavro needs an internet connection.", area))
        self.retry_button(shot, area, heading, "Try again", "eng")

    def assert_nothing_requested_for(self, seconds):
        """While the offline screen shows on the start page, only the button leads on."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.journal.paths(), [])
            time.sleep(0.1)
