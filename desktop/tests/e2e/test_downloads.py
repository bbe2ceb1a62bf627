"""Downloads from the dashboard: new-tab links to the service's own files,
blob links and window-opening calls are saved in the Downloads folder under a
free name, the page's toast reports start and end, and a download that the
service breaks off fails and leaves nothing behind."""

import os
import socket
import threading
import time
import urllib.parse

from harness import E2ETest, PAGE_TIMEOUT, PRODUCT_NAME
from sandbox import wait_until
from service import Response, Service, writes_itself

SESSION_COOKIE = "session=downloads-test"
SHOW_IN_FOLDER = "Show in folder"
GOLD, RED = "rgb(198, 161, 70)", "rgb(197, 83, 75)"
CHUNK = 64 * 1024
NAME_MAX = 255  # bytes of one file name on the test machine's file systems
# 300 bytes of UTF-8: two bytes a letter, so a cut in the wrong place shows.
LONG_STEM = "Jahresübersicht-" + "ä" * 140
MANY = 20


class Served:
    """The bodies one route sent, one per request, in arrival order."""

    def __init__(self, size):
        self.size = size
        self.bodies = []
        self._lock = threading.Lock()

    def next_body(self):
        body = os.urandom(self.size)
        with self._lock:
            self.bodies.append(body)
        return body


def send_head(handler, length, content_type="application/octet-stream"):
    handler.send_response(200)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Content-Length", str(length))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()


def send_in_chunks(handler, body, pause=0.005):
    for start in range(0, len(body), CHUNK):
        handler.wfile.write(body[start:start + CHUNK])
        handler.wfile.flush()
        time.sleep(pause)


class Downloads(E2ETest):
    def setUp(self):
        super().setUp()
        self.report_pdf = Served(300 * 1024)
        self.opened_csv = Served(40 * 1024)
        self.pair = Served(2 * 1024 * 1024)
        self.both_asked = threading.Barrier(2, timeout=PAGE_TIMEOUT)
        self.service.route("/files/report.pdf",
                           lambda request: Response(body=self.report_pdf.next_body(), content_type="application/pdf"))
        self.service.route("/files/opened.csv",
                           lambda request: Response(body=self.opened_csv.next_body(), content_type="text/csv"))
        self.service.route("/files/pair.bin", self.send_pair)
        self.service.route("/files/broken.zip", self.break_off)
        self.long = Served(10 * 1024)
        self.service.route("/files/long", lambda request: Response(
            body=self.long.next_body(), content_type="application/pdf",
            headers={"Content-Disposition": "attachment; filename*=UTF-8''"
                     + urllib.parse.quote(LONG_STEM + ".pdf")}))
        self.many = [Served(64 * 1024 + i) for i in range(MANY)]
        for i, served in enumerate(self.many, 1):
            self.service.route(f"/files/many-{i}.bin", self.send_many(served))
        self.service.dashboard = "downloads_flow.html"
        self.service.up()
        self.program, self.window = self.start_tavro()
        self.page = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="downloads_flow")
        self.assertEqual(self.page["feedback"], "object", "the download page script did not run first")
        self.downloads = self.home.downloads
        self.clicks = 0

    # The service's special answers --------------------------------------

    @writes_itself
    def send_pair(self, request, handler):
        """Holds each of two requests until both have come, then sends both
        bodies at once in small pieces, so that both downloads are under way
        before either file is complete."""
        body = self.pair.next_body()
        try:
            self.both_asked.wait()
        except threading.BrokenBarrierError:
            handler.close_connection = True
            return
        send_head(handler, len(body))
        send_in_chunks(handler, body)

    @staticmethod
    def send_many(served):
        @writes_itself
        def send(request, handler):
            body = served.next_body()
            send_head(handler, len(body))
            send_in_chunks(handler, body, pause=0.002)
        return send

    @writes_itself
    def break_off(self, request, handler):
        """Promises a megabyte, sends a fifth of it, then closes the connection."""
        send_head(handler, 1024 * 1024, "application/zip")
        send_in_chunks(handler, os.urandom(200 * 1024), pause=0)
        handler.close_connection = True
        handler.connection.shutdown(socket.SHUT_RDWR)

    # Steps ---------------------------------------------------------------

    def click(self, action):
        x, y, _, _ = self.screen.geometry(self.window)
        at = self.page["at"][action]
        scale = self.page["scale"]
        # A synchronous mouse move to where the pointer already is never ends:
        # every other click lands a few pixels to the right.
        self.clicks += 1
        nudge = 4 * (self.clicks % 2)
        self.screen.activate(self.window)
        self.screen.click(x + round(at["x"] * scale) + nudge, y + round(at["y"] * scale))

    def toast(self, kind, **fields):
        return self.journal.wait_report(PAGE_TIMEOUT, event="toast", kind=kind, **fields)

    def toasts(self):
        return sorted((r for r in self.journal.reports if r.get("event") == "toast"), key=lambda r: r["seq"])

    def saved(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def assert_saved(self, name, body):
        """The done toast for name, with the file's full path and the button;
        the file in the Downloads folder holds exactly body (bytes, or a
        function giving them once the download is done)."""
        done = self.toast("done", name=name)
        body = body() if callable(body) else body
        path = self.downloads / name
        self.assertEqual(done["path"], str(path))
        self.assertEqual(done["text"], f"Saved to Downloads: {name}")
        self.assertEqual(done["tooltip"], done["text"])
        self.assertEqual(done["button"], SHOW_IN_FOLDER)
        self.assertEqual((done["dot"], done["pulsing"]), (GOLD, False))
        self.assertEqual(path.read_bytes(), body, f"{name} differs from what the service sent")
        return done

    def assert_started_before_done(self, name):
        # The page's reports may reach the service out of order: the order is the page's own count.
        start = self.toast("start", name=name)
        ordered = [(t["kind"], t["name"]) for t in self.toasts() if t["name"] == name]
        self.assertEqual(ordered, [("start", name), ("done", name)])
        self.assertIsNone(start["path"])
        self.assertEqual(start["text"], f"Downloading: {name}")
        self.assertIsNone(start["button"])
        self.assertEqual((start["dot"], start["pulsing"]), (GOLD, True))

    def assert_stayed_in_the_window(self):
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [self.window], "a second window opened")
        self.assertEqual([r for r in self.journal.reports if r.get("event") == "page-click"], [],
                         "a converted click reached the page's own listeners")
        self.assertEqual(len(self.journal.requests_for("/dashboard")), 1, "the window left the dashboard")

    # Tests ---------------------------------------------------------------

    def test_new_tab_link_to_an_own_file_is_saved_then_numbered(self):
        self.click("same")
        self.assert_saved("report.pdf", lambda: self.report_pdf.bodies[0])
        self.assert_started_before_done("report.pdf")
        request = self.journal.requests_for("/files/report.pdf")[0]
        self.assertIn(SESSION_COOKIE, request.headers.get("cookie", ""), "downloaded without the page's session")

        self.click("same")
        self.assert_saved("report (1).pdf", lambda: self.report_pdf.bodies[1])
        self.assert_started_before_done("report (1).pdf")
        self.assertEqual(self.saved(), ["report (1).pdf", "report.pdf"])
        self.assertEqual((self.downloads / "report.pdf").read_bytes(), self.report_pdf.bodies[0],
                         "the second download overwrote the first")
        self.assert_stayed_in_the_window()

    def test_new_tab_blob_link_is_saved(self):
        self.click("blob")
        # The engine suggests no name for a blob: the fallback, with the
        # extension of the blob's type, so that the file opens.
        self.assert_saved("download.txt", self.page["blobText"].encode())
        self.assert_started_before_done("download.txt")
        self.assertEqual(self.saved(), ["download.txt"])
        self.assertEqual(self.journal.requests_for("/files/report.pdf"), [])
        self.assert_stayed_in_the_window()

    def test_window_open_of_an_own_address_is_saved_and_returns_null(self):
        self.click("open")
        self.assert_saved("opened.csv", lambda: self.opened_csv.bodies[0])
        self.assert_started_before_done("opened.csv")
        self.assertEqual(self.journal.wait_report(PAGE_TIMEOUT, event="opened")["result"], "null")
        self.assertEqual(self.saved(), ["opened.csv"])
        self.assert_stayed_in_the_window()

    def test_two_concurrent_downloads_of_one_name_both_survive(self):
        self.click("pair")
        self.journal.wait_request("/files/pair.bin", PAGE_TIMEOUT)
        self.click("pair")  # the service holds the first until this one has come
        first = self.toast("done", name="pair.bin")
        second = self.toast("done", name="pair (1).bin")
        self.assertEqual(self.saved(), ["pair (1).bin", "pair.bin"])
        self.assertEqual(len(self.pair.bodies), 2)
        saved = {(self.downloads / done["name"]).read_bytes() for done in (first, second)}
        self.assertEqual(saved, set(self.pair.bodies), "a concurrent download was lost or mixed")
        for name in ("pair.bin", "pair (1).bin"):
            self.toast("start", name=name)
        starts = [t["name"] for t in self.toasts() if t["kind"] == "start"]
        self.assertEqual(sorted(starts), ["pair (1).bin", "pair.bin"])
        self.assert_stayed_in_the_window()

    def test_broken_off_download_fails_and_leaves_nothing(self):
        self.click("broken")
        self.toast("start", name="broken.zip")
        failed = self.toast("fail")
        self.assertEqual((failed["name"], failed["text"]), ("broken.zip", "Download failed: broken.zip"))
        self.assertIsNone(failed["button"], "a failed download offers to show its file")
        self.assertEqual((failed["dot"], failed["pulsing"]), (RED, False))
        self.assertEqual([t["kind"] for t in self.toasts()], ["start", "fail"])
        try:
            wait_until(lambda: not self.saved(), 5, what="the Downloads folder to be empty")
        except TimeoutError:
            self.fail(f"left behind in Downloads: {self.saved()}")
        self.assertTrue(self.program.running())

    def test_two_downloads_started_in_one_go_are_both_saved(self):
        self.click("burst")
        self.assert_saved("report.pdf", lambda: self.report_pdf.bodies[0])
        try:
            self.toast("done", name="opened.csv")
        except TimeoutError:
            self.fail(f"only {self.saved()} saved; requests: {self.journal.paths()}")
        self.assertEqual(self.saved(), ["opened.csv", "report.pdf"])

    def test_twenty_downloads_started_at_once_are_all_saved(self):
        self.click("many")
        names = [f"many-{i}.bin" for i in range(1, MANY + 1)]
        try:
            for name in names:
                self.toast("done", name=name)
        except TimeoutError:
            self.fail(f"only {self.saved()} saved")
        self.assertEqual(self.saved(), sorted(names))
        for name, served in zip(names, self.many):
            self.assertEqual(len(served.bodies), 1, name)
            self.assertEqual((self.downloads / name).read_bytes(), served.bodies[0], name)

    def test_two_blobs_opened_in_one_go_are_both_saved(self):
        self.assert_both_blobs_saved("blobs")

    def test_blobs_let_go_right_after_opening_are_still_saved(self):
        self.assert_both_blobs_saved("revoked")

    def assert_both_blobs_saved(self, action):
        self.click(action)
        first, second = self.toast("done", name="download.txt"), self.toast("done", name="download (1).txt")
        saved = {(self.downloads / done["name"]).read_bytes() for done in (first, second)}
        self.assertEqual(saved, {text.encode() for text in self.page["blobPair"]})
        self.assertEqual(self.saved(), ["download (1).txt", "download.txt"])
        self.assert_stayed_in_the_window()

    def test_planted_intermediate_files_redirect_nothing(self):
        outside = self.home.root / "outside.txt"
        outside.write_bytes(b"not for the downloads\n")
        before = outside.stat()
        (self.downloads / "report.pdf.wkdownload").symlink_to(outside)
        (self.downloads / "opened.csv.wkdownload").write_bytes(b"planted\n")

        self.click("same")
        self.assert_saved("report.pdf", lambda: self.report_pdf.bodies[0])
        self.click("open")
        self.assert_saved("opened.csv", lambda: self.opened_csv.bodies[0])

        self.assertEqual(outside.read_bytes(), b"not for the downloads\n", "a download wrote outside Downloads")
        self.assertEqual(outside.stat().st_mtime_ns, before.st_mtime_ns)
        self.assertEqual(os.readlink(self.downloads / "report.pdf.wkdownload"), str(outside))
        self.assertEqual((self.downloads / "opened.csv.wkdownload").read_bytes(), b"planted\n")
        # Nothing else is left behind: no backups, no folders of the download.
        self.assertEqual(self.saved(), ["opened.csv", "opened.csv.wkdownload", "report.pdf", "report.pdf.wkdownload"])

    def test_planted_link_at_the_name_itself_is_passed_over(self):
        outside = self.home.root / "outside.pdf"
        outside.write_bytes(b"kept\n")
        (self.downloads / "report.pdf").symlink_to(outside)
        self.click("same")
        self.assert_saved("report (1).pdf", lambda: self.report_pdf.bodies[0])
        self.assertEqual(outside.read_bytes(), b"kept\n")
        self.assertEqual(self.saved(), ["report (1).pdf", "report.pdf"])

    def test_name_longer_than_the_file_system_allows_is_shortened(self):
        self.click("long")
        done = self.toast("done")
        name = done["name"]
        self.assertLessEqual(len(name.encode()), NAME_MAX)
        self.assertTrue(name.endswith(".pdf"), name)
        self.assertTrue(LONG_STEM.startswith(name.removesuffix(".pdf")), name)
        self.assertGreater(len(name.encode()), NAME_MAX - 8, "shortened more than it had to be")
        self.assertEqual((self.downloads / name).read_bytes(), self.long.bodies[0])
        self.assertEqual(self.saved(), [name])


class AskedDownloads(E2ETest):
    """A page's own script asks the program for downloads directly, through
    the function that the download page script uses: only addresses of the
    asking page's own origin, or its blobs, are downloaded, and only for the
    window's main frame."""

    ASKED = ("own", "service", "www", "other", "http", "relative", "frame", "last")
    REFUSED = {"www": False, "other": False, "plainHttp": False, "local": False, "data": False,
               "relative": False, "ownFrame": False}

    def setUp(self):
        super().setUp()
        self.served = {name: Served(16 * 1024) for name in self.ASKED}
        for name, served in self.served.items():
            self.service.route(f"/files/asked-{name}.bin",
                               lambda request, served=served: Response(body=served.next_body()))
        self.downloads = self.home.downloads

    def ask_from(self, dashboard):
        self.service.route("/dashboard", dashboard)
        self.service.up()
        self.start_tavro()
        return self.journal.wait_report(PAGE_TIMEOUT, event="asked")

    def asked_hosts(self, name):
        return [request.host for request in self.journal.requests_for(f"/files/asked-{name}.bin")]

    def wait_saved(self, *names):
        # A name is reserved empty at the start; the private folders go once all are done.
        try:
            wait_until(lambda: all(self.size(name) > 0 for name in names)
                       and not any(p.name.startswith(".") for p in self.downloads.iterdir()),
                       PAGE_TIMEOUT, what="the downloads")
        except TimeoutError:
            self.fail(f"{names} not all saved: {sorted(p.name for p in self.downloads.iterdir())}; "
                      f"requests {self.journal.paths()}")

    def size(self, name):
        try:
            return (self.downloads / name).stat().st_size
        except FileNotFoundError:
            return 0

    def test_service_page_gets_its_own_addresses_and_blobs_only(self):
        report = self.ask_from(Service.site_file("downloads_asked.html"))
        self.assertEqual(report["answers"], {"own": True, "ownBlob": True, "service": True, "last": True,
                                             **self.REFUSED})
        self.wait_saved("asked-own.bin", "asked-service.bin", "asked-last.bin", "download.txt")
        self.assertEqual((self.downloads / "asked-own.bin").read_bytes(), self.served["own"].bodies[0])
        self.assertEqual((self.downloads / "download.txt").read_bytes(), b"A blob the page asked for\n")
        for name in ("www", "other", "http", "relative", "frame"):
            self.assertEqual(self.asked_hosts(name), [], f"the program fetched asked-{name}.bin")
        self.assertEqual(sorted(p.name for p in self.downloads.iterdir()),
                         ["asked-last.bin", "asked-own.bin", "asked-service.bin", "download.txt"])

    def test_large_blob_asked_for_as_soon_as_it_is_made_is_saved(self):
        # The engine takes in a blob this large for a good part of a second
        # after the page made it; the program's download must wait for it.
        size = 64 * 1024 * 1024
        report = self.ask_from(Response(status=302, headers={
            "Location": f"/site/downloads_asked_large.html?size={size}"}))
        self.assertEqual((report["size"], report["answer"]), (size, True))
        self.wait_saved("download")
        saved = (self.downloads / "download").read_bytes()
        self.assertEqual(len(saved), size)
        offsets = range(0, size, 4096 * 997)
        self.assertEqual([saved[i] for i in offsets], [(i // 4096) % 251 for i in offsets])
        self.assertEqual(sorted(p.name for p in self.downloads.iterdir()), ["download"])

    def test_page_of_another_host_cannot_have_the_service_files_downloaded(self):
        report = self.ask_from(Response(status=302, headers={
            "Location": "https://other.test/site/downloads_asked.html?role=foreign"}))
        self.assertEqual((report["role"], report["origin"]), ("foreign", "https://other.test"))
        # Its own origin is other.test: the addresses there are its own.
        self.assertEqual(report["answers"], {**self.REFUSED, "own": True, "ownBlob": True, "other": True,
                                             "service": False, "last": True})
        self.wait_saved("asked-own.bin", "asked-last.bin", "download.txt")
        self.assertEqual(self.asked_hosts("own"), ["other.test"])
        self.assertEqual(self.asked_hosts("service"), [], "a foreign page had the service's file fetched")

    def test_sandboxed_service_page_is_refused_every_download(self):
        page = Service.site_file("downloads_asked.html")
        page.headers["Content-Security-Policy"] = "sandbox allow-scripts"
        report = self.ask_from(page)
        self.assertEqual(report["origin"], "null")
        self.assertNotIn("error", report)
        answers = dict(report["answers"])
        self.assertEqual(answers.pop("ownFrame"), "no bridge")
        self.assertEqual(set(answers.values()), {False}, answers)
        self.assertEqual([p for p in self.journal.paths() if "/files/" in p], [])
        self.assertEqual(list(self.downloads.iterdir()), [])


class OpenedDocuments(E2ETest):
    """Documents that a business page makes with the real client-side
    libraries and opens in a new window, as they do: the blob is saved with
    the extension of its type, a window opened empty and then pointed at the
    document or at another site reaches the user, and no second window
    stays."""

    def setUp(self):
        super().setUp()
        self.statement = Served(8 * 1024)
        self.service.route("/files/statement.csv",
                           lambda request: Response(body=self.statement.next_body(), content_type="text/csv"))
        self.service.dashboard = "downloads_documents.html"
        self.service.up()
        self.browser_record = self.install_default_browser()
        self.program, self.window = self.start_tavro()
        self.page = self.journal.wait_report(PAGE_TIMEOUT, event="load", page="downloads_documents")
        self.assertEqual(self.page["libraries"], "object object", "the libraries did not load")
        self.downloads = self.home.downloads
        self.clicks = 0

    def click(self, action):
        x, y, _, _ = self.screen.geometry(self.window)
        at = self.page["at"][action]
        scale = self.page["scale"]
        self.clicks += 1
        nudge = 4 * (self.clicks % 2)  # a move to where the pointer already is never ends
        self.screen.activate(self.window)
        self.screen.click(x + round(at["x"] * scale) + nudge, y + round(at["y"] * scale))

    def saved(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def assert_saved_pdf(self, name):
        self.journal.wait_report(PAGE_TIMEOUT, event="toast", kind="start", name=name)
        done = self.journal.wait_report(PAGE_TIMEOUT, event="toast", kind="done", name=name)
        self.assertEqual(done["path"], str(self.downloads / name))
        self.assertEqual(done["text"], f"Saved to Downloads: {name}")
        self.assertTrue((self.downloads / name).read_bytes().startswith(b"%PDF-"), f"{name} is no PDF")

    def assert_window_closed(self, action):
        closed = self.journal.wait_report(PAGE_TIMEOUT, event="closed", action=action)
        self.assertTrue(closed["closed"], "the window the page opened stayed open")

    def assert_one_window(self):
        self.assertEqual(self.screen.windows(PRODUCT_NAME), [self.window], "a second window opened")
        self.assertEqual([r for r in self.journal.reports if r.get("event") == "error"], [])
        self.assertTrue(self.program.running())

    def test_jspdf_preview_is_saved_as_a_pdf_then_numbered(self):
        self.click("jspdf")
        self.assert_saved_pdf("download.pdf")
        self.click("jspdf")
        self.assert_saved_pdf("download (1).pdf")
        self.assertEqual(self.saved(), ["download (1).pdf", "download.pdf"])
        self.assert_one_window()

    def test_pdfmake_window_pointed_at_its_blob_is_saved_and_closed(self):
        self.click("pdfmake")
        opened = self.journal.wait_report(PAGE_TIMEOUT, event="opened", action="pdfmake")
        self.assertEqual(opened["result"], "object", "the library was told its window was blocked")
        self.assert_saved_pdf("download.pdf")
        self.assert_window_closed("pdfmake")
        self.assertEqual(self.saved(), ["download.pdf"])
        self.assert_one_window()

    def test_empty_window_pointed_at_another_site_goes_to_the_default_handler(self):
        self.click("elsewhere")
        opened = wait_until(lambda: self.browser_record.exists() and self.browser_record.read_text().splitlines(),
                            PAGE_TIMEOUT, what="the default handler to be started")
        self.assertEqual(opened, ["https://other.test/elsewhere?from=empty-window"])
        self.assert_window_closed("elsewhere")
        self.assertEqual(self.journal.requests_for("/elsewhere"), [], "the hidden window loaded the site")
        self.assertEqual(self.saved(), [])
        self.assert_one_window()

    def test_empty_window_pointed_at_an_own_file_is_saved_with_the_page_session(self):
        self.click("own")
        done = self.journal.wait_report(PAGE_TIMEOUT, event="toast", kind="done", name="statement.csv")
        self.assertEqual(done["path"], str(self.downloads / "statement.csv"))
        self.assertEqual((self.downloads / "statement.csv").read_bytes(), self.statement.bodies[0])
        self.assertEqual(len(self.journal.requests_for("/files/statement.csv")), 1)
        self.assert_window_closed("own")
        self.assert_one_window()

    def test_empty_window_pointed_at_a_data_address_reaches_nothing(self):
        self.click("data")
        self.journal.wait_report(PAGE_TIMEOUT, event="opened", action="data")
        time.sleep(2)  # what should not come: a download or a handler
        self.assertEqual(self.saved(), [])
        self.assertFalse(self.browser_record.exists(), "the default handler was started")
        self.assert_one_window()
