#!/usr/bin/env python3
"""The update service of the Windows HTTPS tests, on the build machine.

Usage: update_service.py start FOLDER INSTALLER | stop FOLDER

start: makes a test certificate authority (FOLDER/ca.pem, which the Wine
prefix is then made to trust) and a server certificate for "localhost" only,
a minisign key pair, and the files of a release: the stand-in INSTALLER as
"setup.exe", a ZIP that holds it, each with its signature, and one with a
forged signature. Two services then run in the background: one with that
certificate, one with a self-signed one that nothing trusts. FOLDER/service.json
tells the tests where they are. Requests are logged as the updater's test
service logs them (requests.jsonl).

stop: ends the services that start began.
"""

import base64
import json
import os
import signal
import ssl
import subprocess
import sys
import threading
import zipfile
from http.server import ThreadingHTTPServer
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "unit" / "updater"))
from https_test_server import Handler  # noqa: E402


def run(*args: str) -> None:
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL)


def make_certificates(folder: Path) -> None:
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", str(folder / "ca.key"), "-out", str(folder / "ca.pem"),
        "-days", "2", "-subj", "/CN=Tavro Windows test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *ec, "-keyout", str(folder / "server.key"), "-out", str(folder / "server.csr"),
        "-subj", "/CN=localhost")
    (folder / "server.ext").write_text(
        "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
        "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", str(folder / "server.csr"), "-CA", str(folder / "ca.pem"),
        "-CAkey", str(folder / "ca.key"), "-CAcreateserial", "-days", "2", "-extfile", str(folder / "server.ext"),
        "-out", str(folder / "server.pem"))
    run("openssl", "req", "-x509", *ec, "-keyout", str(folder / "untrusted.key"),
        "-out", str(folder / "untrusted.pem"), "-days", "2", "-subj", "/CN=localhost",
        "-addext", "subjectAltName=DNS:localhost")


def sign(folder: Path, file: Path) -> str:
    run("minisign", "-S", "-s", str(folder / "key.sec"), "-m", str(file), "-x", str(file) + ".minisig",
        "-t", "timestamp:1")
    return base64.b64encode(Path(str(file) + ".minisig").read_bytes()).decode()


def make_release(folder: Path, installer: Path) -> dict:
    files = folder / "files"
    files.mkdir(exist_ok=True)
    run("minisign", "-G", "-W", "-f", "-p", str(folder / "key.pub"), "-s", str(folder / "key.sec"))
    setup = files / "setup.exe"
    setup.write_bytes(installer.read_bytes())
    with zipfile.ZipFile(files / "setup.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "Tavro 0.2.0\n")
        archive.writestr("Tavro Setup ü.exe", installer.read_bytes())
    forged = files / "forged.exe"
    forged.write_bytes(installer.read_bytes() + b"tampered")
    other = files / "other.exe"
    other.write_bytes(installer.read_bytes())
    return {
        "pubkey": base64.b64encode((folder / "key.pub").read_bytes()).decode(),
        "signatures": {"setup.exe": sign(folder, setup), "setup.zip": sign(folder, files / "setup.zip"),
                       "forged.exe": sign(folder, other)},
    }


def serve(folder: Path, certificate: str, key: str) -> ThreadingHTTPServer:
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(folder / certificate), str(folder / key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start(folder: Path, installer: Path) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    # The log tells the tests what this run's services were asked.
    (folder / "requests.jsonl").unlink(missing_ok=True)
    make_certificates(folder)
    release = make_release(folder, installer)
    Handler.folder = folder
    trusted = serve(folder, "server.pem", "server.key")
    untrusted = serve(folder, "untrusted.pem", "untrusted.key")
    release["origin"] = f"https://localhost:{trusted.server_address[1]}"
    release["by_address"] = f"https://127.0.0.1:{trusted.server_address[1]}"
    release["untrusted_origin"] = f"https://localhost:{untrusted.server_address[1]}"
    (folder / "service.json").write_text(json.dumps(release))
    (folder / "service.pid").write_text(str(os.getpid()))


def main() -> None:
    command, folder = sys.argv[1], Path(sys.argv[2])
    if command == "stop":
        pid_file = folder / "service.pid"
        if pid_file.exists():
            try:
                os.kill(int(pid_file.read_text()), signal.SIGTERM)
            except ProcessLookupError:
                pass
            pid_file.unlink()
        return
    # The services outlive this command: a child in a session of its own
    # serves, the parent ends once they are listening.
    ready_read, ready_write = os.pipe()
    if os.fork() == 0:
        os.close(ready_read)
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for stream in (0, 1, 2):
            os.dup2(devnull, stream)
        try:
            start(folder, Path(sys.argv[3]))
            os.write(ready_write, b"ok")
        finally:
            os.close(ready_write)
        threading.Event().wait()
    os.close(ready_write)
    if os.read(ready_read, 2) != b"ok":
        sys.exit("update_service: the services did not start")


if __name__ == "__main__":
    main()
