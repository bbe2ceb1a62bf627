"""A small stand-in for the Tavro web service, for the end-to-end tests.

It listens for HTTPS on port 443 and plain HTTP on port 80 of 127.0.0.1 and
answers every test host by the same routes:

- GET /robots.txt: the offline script's probe;
- GET /desktop/latest.json: the update manifest, "204 No Content" unless a
  test routes it;
- GET /dashboard: the page that the start page opens; which page it is can be
  switched per test (`Service.dashboard`);
- GET /site/<file>: the pages and scripts in the site/ folder beside this file;
- GET /lib/<file>: the client-side libraries that test pages load, as npm
  installed them for the page tests (`LIBRARIES`);
- POST /report: a page reports what it saw, as a JSON object;
- any route a test adds with `Service.route`.

Every request and every report is kept in a journal that the tests wait on.
`down()` closes the listening sockets and every open connection, so the
service then refuses connections until `up()`.
"""

import dataclasses
import http.server
import json
import mimetypes
import pathlib
import socket
import ssl
import threading
import time
import urllib.parse

SITE = pathlib.Path(__file__).resolve().parent / "site"
NODE_MODULES = pathlib.Path(__file__).resolve().parents[1] / "pages" / "node_modules"
# The real libraries that business pages use to make their documents.
LIBRARIES = {
    "jspdf.umd.min.js": NODE_MODULES / "jspdf" / "dist" / "jspdf.umd.min.js",
    "pdfmake.min.js": NODE_MODULES / "pdfmake" / "build" / "pdfmake.min.js",
    "vfs_fonts.js": NODE_MODULES / "pdfmake" / "build" / "vfs_fonts.js",
}
ROBOTS = b"User-agent: *\nDisallow:\n"
UPDATE_MANIFEST = "/desktop/latest.json"


@dataclasses.dataclass(frozen=True)
class Request:
    seq: int
    scheme: str
    method: str
    host: str
    path: str
    query: dict
    headers: dict
    body: bytes


@dataclasses.dataclass
class Response:
    status: int = 200
    body: bytes = b""
    content_type: str = "text/plain; charset=utf-8"
    headers: dict = dataclasses.field(default_factory=dict)


class Journal:
    """What the service saw, in arrival order; tests wait on it with bounded polls."""

    def __init__(self):
        self._changed = threading.Condition()
        self.requests = []
        self.reports = []
        self.tls_failures = []

    def add_request(self, **fields):
        with self._changed:
            request = Request(seq=len(self.requests) + 1, **fields)
            self.requests.append(request)
            self._changed.notify_all()
            return request

    def add_report(self, report):
        with self._changed:
            self.reports.append(report)
            self._changed.notify_all()

    def add_tls_failure(self, text):
        with self._changed:
            self.tls_failures.append(text)

    def _wait(self, find, timeout, what):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = find()
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"the service saw no {what} within {timeout} s")
                self._changed.wait(left)

    def wait_request(self, path, timeout, after=0, method="GET"):
        """The first request for path with a sequence number above after."""
        def find():
            return next((r for r in self.requests
                         if r.seq > after and r.path == path and r.method == method), None)
        return self._wait(find, timeout, f"{method} {path}")

    def wait_report(self, timeout, **expected):
        """The first report whose fields include all of expected."""
        def find():
            return next((r for r in self.reports
                         if all(r.get(k) == v for k, v in expected.items())), None)
        return self._wait(find, timeout, f"report {expected}")

    def requests_for(self, path, method="GET"):
        with self._changed:
            return [r for r in self.requests if r.path == path and r.method == method]

    def paths(self, exclude=(UPDATE_MANIFEST,)):
        """"METHOD /path" of every request but those for the excluded paths
        (by default the update check, which runs beside the pages)."""
        with self._changed:
            return [f"{r.method} {r.path}" for r in self.requests if r.path not in exclude]

    def page_requests(self):
        with self._changed:
            return [r for r in self.requests if r.path != UPDATE_MANIFEST]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavroTestService/1"

    @property
    def service(self):
        return self.server.service

    def setup(self):
        super().setup()
        if isinstance(self.connection, ssl.SSLSocket):
            self.connection.settimeout(15)
            try:
                self.connection.do_handshake()
            except (ssl.SSLError, OSError) as error:
                self.service.journal.add_tls_failure(str(error))
                self.close_connection = True
                raise ConnectionAbortedError from error
        self.server.track(self.connection)

    def finish(self):
        self.server.untrack(self.connection)
        super().finish()

    def do_GET(self):
        self._answer()

    def do_HEAD(self):
        self._answer()

    def do_POST(self):
        self._answer()

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        request = self.service.journal.add_request(
            scheme=self.server.scheme, method=self.command,
            host=(self.headers.get("Host") or "").split(":")[0], path=url.path,
            query=dict(urllib.parse.parse_qsl(url.query)),
            headers={k.lower(): v for k, v in self.headers.items()}, body=body)
        answer = self.service.answer(request)
        if callable(answer):
            answer(self)  # the route writes its own answer, e.g. one that breaks off
        else:
            self.send(answer)

    def send(self, response):
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(response.body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in response.headers.items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(response.body)

    def log_message(self, format, *args):
        self.service.log(f"{self.server.scheme} {self.address_string()} {format % args}")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, TimeoutError, ssl.SSLError):
            self.close_connection = True


class Listener(http.server.ThreadingHTTPServer):
    """One listening socket; closes its open connections when stopped."""

    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, service, port, tls_context):
        self.service = service
        self.scheme = "https" if tls_context else "http"
        self._tls_context = tls_context
        self._open = set()
        self._open_lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def get_request(self):
        connection, address = self.socket.accept()
        if self._tls_context:
            connection = self._tls_context.wrap_socket(connection, server_side=True,
                                                       do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-request is no failure of the service

    def track(self, connection):
        with self._open_lock:
            self._open.add(connection)

    def untrack(self, connection):
        with self._open_lock:
            self._open.discard(connection)

    def close_open_connections(self):
        with self._open_lock:
            connections, self._open = self._open, set()
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Service:
    HTTPS_PORT = 443
    HTTP_PORT = 80

    def __init__(self, certificates, log_path):
        self.journal = Journal()
        self.dashboard = "dashboard.html"
        self._routes = {}
        self._tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self._tls.load_cert_chain(certificates.server_cert, certificates.server_key)
        self._listeners = []
        self._log = open(log_path, "a", buffering=1)
        self._log_lock = threading.Lock()

    # Switching on and off ------------------------------------------------

    def up(self):
        if self._listeners:
            return self
        for port, tls in ((self.HTTPS_PORT, self._tls), (self.HTTP_PORT, None)):
            listener = Listener(self, port, tls)
            threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.05},
                             daemon=True, name=f"service-{port}").start()
            self._listeners.append(listener)
        self.log("service up")
        return self

    def down(self):
        listeners, self._listeners = self._listeners, []
        for listener in listeners:
            listener.shutdown()
            listener.server_close()
            listener.close_open_connections()
        if listeners:
            self.log("service down")

    @property
    def is_up(self):
        return bool(self._listeners)

    def reset(self):
        """A fresh journal and the default pages, for the next test."""
        self.down()
        self.journal = Journal()
        self.dashboard = "dashboard.html"
        self._routes = {}

    def close(self):
        self.down()
        self._log.close()

    # Answers -------------------------------------------------------------

    def route(self, path, answer):
        """answer: a Response, a function of the Request giving one, or a function
        of (Request, Handler) that writes the answer itself."""
        self._routes[path] = answer

    def answer(self, request):
        if request.path in self._routes:
            return self._custom(self._routes[request.path], request)
        if request.path == "/report" and request.method == "POST":
            return self._report(request)
        if request.path == "/robots.txt":
            return Response(body=ROBOTS)
        if request.path == UPDATE_MANIFEST:
            return Response(status=204)  # no update, unless a test offers one
        if request.path == "/dashboard":
            return self.site_file(self.dashboard)
        if request.path.startswith("/site/"):
            return self.site_file(request.path.removeprefix("/site/"))
        if request.path.startswith("/lib/") and request.path.removeprefix("/lib/") in LIBRARIES:
            library = LIBRARIES[request.path.removeprefix("/lib/")]
            return Response(body=library.read_bytes(), content_type="text/javascript; charset=utf-8")
        return Response(status=404, body=b"not found\n")

    @staticmethod
    def _custom(answer, request):
        if isinstance(answer, Response):
            return answer
        if getattr(answer, "writes_itself", False):
            return lambda handler: answer(request, handler)
        return answer(request)

    def _report(self, request):
        try:
            report = json.loads(request.body)
        except ValueError:
            return Response(status=400, body=b"not JSON\n")
        if not isinstance(report, dict):
            return Response(status=400, body=b"not an object\n")
        report["_scheme"], report["_host"] = request.scheme, request.host
        self.journal.add_report(report)
        self.log(f"report {json.dumps(report, ensure_ascii=False)}")
        return Response(status=204)

    @staticmethod
    def site_file(name):
        path = (SITE / name).resolve()
        if SITE not in path.parents or not path.is_file():
            return Response(status=404, body=b"not found\n")
        content_type = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type.endswith("javascript"):
            content_type += "; charset=utf-8"
        return Response(body=path.read_bytes(), content_type=content_type)

    def log(self, line):
        with self._log_lock:
            self._log.write(f"{time.strftime('%H:%M:%S')} {line}\n")


def writes_itself(function):
    """Marks a route function that takes (Request, Handler) and writes its own answer."""
    function.writes_itself = True
    return function
