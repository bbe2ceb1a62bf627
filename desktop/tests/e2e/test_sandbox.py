"""Checks of the test world itself, with stand-in programs in place of the
program under test: if these fail, so does every other test, for reasons
that have nothing to do with the program."""

import pathlib
import socket
import subprocess

from harness import E2ETest, PAGE_TIMEOUT
from sandbox import TEST_HOSTS
from screen import Box

HERE = pathlib.Path(__file__).resolve().parent
STANDIN = HERE / "standin_window.py"


class NameResolution(E2ETest):
    def test_test_hosts_resolve_to_loopback_with_addrconfig(self):
        for host in TEST_HOSTS:
            with self.subTest(host=host):
                answers = socket.getaddrinfo(host, 443, type=socket.SOCK_STREAM, flags=socket.AI_ADDRCONFIG)
                self.assertEqual({a[4][0] for a in answers}, {"127.0.0.1"})

    def test_glib_resolver_finds_the_service_host(self):
        found = subprocess.run(
            ["/usr/bin/python3", "-c",
             "from gi.repository import Gio; "
             "print(' '.join(a.to_string() for a in Gio.Resolver.get_default().lookup_by_name('tavro.test')))"],
            capture_output=True, text=True, timeout=20)
        self.assertEqual(found.stdout.split(), ["127.0.0.1"], found.stderr)


class ServiceChecks(E2ETest):
    def curl(self, url, *options):
        return subprocess.run(["curl", "--silent", "--show-error", "--max-time", "10", *options, url],
                              capture_output=True, text=True, timeout=20)

    def test_every_test_host_is_served_over_trusted_https(self):
        self.service.up()
        for host in TEST_HOSTS:
            with self.subTest(host=host):
                answer = self.curl(f"https://{host}/robots.txt")
                self.assertEqual(answer.returncode, 0, answer.stderr)
                self.assertIn("User-agent", answer.stdout)
                self.assertEqual(self.journal.requests[-1].host, host)

    def test_plain_http_is_served_too(self):
        self.service.up()
        answer = self.curl("http://tavro.test/robots.txt")
        self.assertEqual(answer.returncode, 0, answer.stderr)
        self.assertEqual(self.journal.requests[-1].scheme, "http")

    def test_down_refuses_connections_until_up_again(self):
        self.service.up()
        self.assertEqual(self.curl("https://tavro.test/robots.txt").returncode, 0)
        self.service.down()
        refused = self.curl("https://tavro.test/robots.txt")
        self.assertEqual(refused.returncode, 7, "curl should report a refused connection")
        self.service.up()
        self.assertEqual(self.curl("https://tavro.test/robots.txt").returncode, 0)

    def test_reports_are_kept_and_bad_ones_refused(self):
        self.service.up()
        posted = self.curl("https://tavro.test/report", "--data", '{"event":"ping","n":1}',
                           "--write-out", "%{http_code}")
        self.assertEqual(posted.stdout, "204")
        self.assertEqual(self.journal.wait_report(1, event="ping")["n"], 1)
        refused = self.curl("https://tavro.test/report", "--data", "[1]", "--write-out", "%{http_code}",
                            "--output", "/dev/null")
        self.assertEqual(refused.stdout, "400")

    def test_site_files_stay_inside_the_site_folder(self):
        self.service.up()
        escaped = self.curl("https://tavro.test/site/../service.py", "--path-as-is",
                            "--write-out", "%{http_code}", "--output", "/dev/null")
        self.assertEqual(escaped.stdout, "404")


class Browsers(E2ETest):
    """The dashboard pages report back from real browsers."""

    def test_headless_chromium_reports_from_the_dashboard(self):
        self.service.up()
        spki = self.world.sandbox.certificates.server_spki_sha256
        chromium = self.launch(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                f"--ignore-certificate-errors-spki-list={spki}",
                                "https://tavro.test/dashboard"], tag="chromium")
        report = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")
        self.assertEqual(report["href"], "https://tavro.test/dashboard")
        self.assertEqual(report["offlineScript"], "undefined")
        chromium.stop()

    def test_webkitgtk_trusts_the_test_ca_and_reports(self):
        self.service.up()
        self.launch(["/usr/bin/python3", STANDIN, "webview", "Stand-in", "https://tavro.test/dashboard"])
        self.screen.wait_window("Stand-in", PAGE_TIMEOUT)
        report = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="dashboard")
        self.assertEqual(report["_scheme"], "https")
        self.assertEqual(self.journal.tls_failures, [])


class DisplayChecks(E2ETest):
    def test_window_found_measured_and_held_at_its_minimum_size(self):
        self.launch(["/usr/bin/python3", STANDIN, "window", "Stand-in", 1400, 900, 960, 640])
        window = self.screen.wait_window("Stand-in", PAGE_TIMEOUT)
        self.assertEqual(self.screen.size(window), (1400, 900))
        self.assertIn("minimum size: 960 by 640", self.screen.normal_hints(window))
        self.screen.resize(window, 500, 300)
        self.assertEqual(self.screen.wait_size_settled(window, 10, unlike=(1400, 900)), (960, 640))

    def test_screenshot_text_is_read_and_located(self):
        self.launch(["/usr/bin/python3", STANDIN, "window", "Stand-in", 600, 200, 100, 100,
                     "Keine Internetverbindung"])
        window = self.screen.wait_window("Stand-in", PAGE_TIMEOUT)
        area = Box(*self.screen.geometry(window))
        shot = self.screen.screenshot("label")
        found = shot.find_phrase("Keine Internetverbindung", area, "deu")
        self.assertIsNotNone(found, f"read: {shot.text(area, 'deu')!r}")
        self.assertTrue(found.inside(area))
        self.assertLess(abs(found.centre[0] - (area.left + area.width // 2)), 20, "the label is centred")
