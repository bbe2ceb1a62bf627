#!/usr/bin/env python3
"""A loopback HTTPS service for the updater's tests.

Usage: https_test_server.py FOLDER

Makes a throw-away certificate authority and a server certificate for
127.0.0.1 in FOLDER (ca.pem is what the client must trust), listens on a free
port of 127.0.0.1, prints "PORT <n>" and serves until it is terminated.
Every request is appended to FOLDER/requests.jsonl as {"path", "headers"}.

Routes:
  /files/<name>       FOLDER/files/<name> with status 200 (a query is ignored)
  /status/<code>      that status, with a short body (none for 204)
  /cut/<name>         the file's full length announced, half of it sent, then the connection closed
  /stall              the headers of a long body, then nothing at all
  /slow               600 bytes, in pieces of 50 bytes every 0.15 seconds
  /big/<n>            n bytes, announced
  /chunked/<name>     the file, chunked, with no length announced
  /endless[?status=n] a chunked body that does not end (for 60 s or 1 GiB), status 200 or n
  /drip               a byte every 0.3 seconds (for 60 s)
  /trickle            50 bytes every 0.5 seconds (for 60 s), a long body announced
"""

import json
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


def make_certificates(folder: Path) -> None:
    def openssl(*args: str) -> None:
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", str(folder / "ca.key"), "-out", str(folder / "ca.pem"), "-days", "2",
            "-subj", "/CN=Tavro updater test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", str(folder / "server.key"), "-out", str(folder / "server.csr"),
            "-subj", "/CN=127.0.0.1")
    (folder / "server.ext").write_text(
        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", str(folder / "server.csr"), "-CA", str(folder / "ca.pem"),
            "-CAkey", str(folder / "ca.key"), "-CAcreateserial", "-days", "2",
            "-extfile", str(folder / "server.ext"), "-out", str(folder / "server.pem"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder: Path = Path(".")
    log_lock = threading.Lock()

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def record(self) -> None:
        entry = {"path": self.path, "version": self.request_version,
                 "headers": {name.lower(): value for name, value in self.headers.items()}}
        with self.log_lock, open(self.folder / "requests.jsonl", "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def head(self, status: int, length: int, content_type: str = "application/octet-stream") -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()

    def chunked(self, status: int, pieces, seconds: float = 60) -> None:
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        deadline = time.monotonic() + seconds
        for piece in pieces:
            if time.monotonic() > deadline:
                break
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def paced(self, piece: bytes, interval: float, seconds: float = 60) -> None:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(interval)
        self.close_connection = True

    def do_GET(self):  # noqa: N802 - the base class's name
        self.record()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.lstrip("/").split("/", 1)
        route, rest = parts[0], parts[1] if len(parts) > 1 else ""
        try:
            if route == "files":
                body = (self.folder / "files" / rest).read_bytes()
                kind = "application/json" if rest.endswith(".json") else "application/octet-stream"
                self.head(200, len(body), kind)
                self.wfile.write(body)
            elif route == "redirect":
                self.send_response(302)
                self.send_header("Location", query["to"])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif route == "status":
                code = int(rest)
                body = b"" if code == 204 else b"status body"
                self.head(code, len(body), "text/plain")
                self.wfile.write(body)
            elif route == "cut":
                body = (self.folder / "files" / rest).read_bytes()
                self.head(200, len(body))
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif route == "stall":
                self.head(200, 100000)
                time.sleep(60)
            elif route == "slow":
                self.head(200, 600)
                for _ in range(12):
                    self.wfile.write(b"s" * 50)
                    self.wfile.flush()
                    time.sleep(0.15)
            elif route == "big":
                self.head(200, int(rest))
                self.wfile.write(b" " * int(rest))
            elif route == "chunked":
                self.chunked(200, [(self.folder / "files" / rest).read_bytes()])
            elif route == "endless":
                piece = b"x" * 65536
                self.chunked(int(query.get("status", "200")), (piece for _ in range(16384)), seconds=60)
            elif route == "drip":
                self.head(200, 200)
                self.paced(b"{", 0.3)
            elif route == "trickle":
                self.head(200, 10_000_000)
                self.paced(b"t" * 50, 0.5)
            else:
                self.head(404, 0)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def main() -> None:
    folder = Path(sys.argv[1])
    (folder / "files").mkdir(exist_ok=True)
    make_certificates(folder)
    Handler.folder = folder
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(folder / "server.pem"), str(folder / "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
