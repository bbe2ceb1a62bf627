#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into OUT/<target>/.

Usage: make_seeds.py OUT

Signatures and keys are made by the minisign program with a throw-away key
pair; the asset store's seed is Brotli from the brotli module. Both are
left out when missing.
"""

import base64
import io
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile


def manifests():
    url = "https://tavro.example/desktop/Tavro-0.2.0-setup.exe"
    yield {"version": "v0.2.0", "notes": "n", "pub_date": "2025-01-15T10:00:00Z",
           "platforms": {"windows-x86_64-nsis": {"url": url, "signature": "c2ln"},
                         "windows-x86_64": {"url": url, "signature": "c2ln"}}}
    yield {"version": "0.1.1+1", "url": url, "signature": "c2ln"}
    yield {"version": "0.0.1", "platforms": {"Windows-x86_64": {"url": url, "signature": "c2ln"}}}
    yield {"version": "1.0.0-rc.1", "pub_date": "tomorrow", "url": url, "signature": "c2ln"}
    yield {"version": "0.2.0", "platforms": {"windows-x86_64": {"url": "not an address", "signature": 1}}}


def zip_bytes(entries):
    """entries: (name, content, unix mode)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            archive.writestr(info, content)
    return out.getvalue()


FILE, FOLDER, LINK = 0o100644, 0o40755, 0o120777


def archives():
    yield zip_bytes([("Tavro-setup.exe", b"MZ setup", FILE)])
    yield zip_bytes([("docs/", b"", FOLDER), ("docs/readme.txt", b"read me", FILE), ("Tavro.msi", b"package", FILE)])
    yield zip_bytes([("bin/setup.exe", b"MZ", FILE), ("setup.exe", b"bin/setup.exe", LINK)])
    yield zip_bytes([("J\u00fcrgen/setup.exe", b"MZ", FILE)])


def signed_texts(folder):
    """The public-key file and two signature files (pre-hashed, legacy) of one file."""
    if not shutil.which("minisign"):
        return []
    key, pub, data = folder / "k.key", folder / "k.pub", folder / "data"
    data.write_bytes(b"MZ installer bytes\n")
    run = dict(check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
    subprocess.run(["minisign", "-G", "-W", "-p", str(pub), "-s", str(key)], **run)
    texts = [pub.read_bytes()]
    for extra in ([], ["-l"]):
        subprocess.run(["minisign", "-S", *extra, "-s", str(key), "-m", str(data), "-t", "timestamp:1\tversion:0.1.2"],
                       **run)
        texts.append((folder / "data.minisig").read_bytes())
    return texts


def brotli_stream(data):
    try:
        import brotli
    except ImportError:
        return b""
    return brotli.compress(data)


def seeds():
    work = pathlib.Path(tempfile.mkdtemp(prefix="tavro-seeds-"))
    try:
        texts = signed_texts(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    b64 = [base64.b64encode(t) for t in texts]
    return {
        "manifest": [json.dumps(m).encode() for m in manifests()],
        "minisign": texts + ([b64[0] + b"\n" + b64[1]] if len(b64) > 1 else []) + [b"dGV4dA==\nversion:0.1.2"],
        "semver": [b"0.1.1\n0.1.2", b"1.0.0-alpha.1+build.5\n1.0.0-alpha", b"0.1.1+1\n0.1.1", b"01.0.0\n1.0.0-0"],
        "rfc3339": [b"2025-01-15T10:00:00Z", b"2024-02-29T23:59:60.123+02:00", b"1999-12-31t00:00:00-00:00"],
        "url_pattern": [b"https://*.tavro.example/*\nhttps://www.tavro.example/dashboard?x=1#y",
                        b"https://tavro.example:8443/a/*?q#f\nhttps://user:pw@tavro.example:8443/a/b?q#f",
                        b"tavro://localhost\ntavro://localhost/index.html"],
        "local_key": [b"/", b"/index.html", b"/docs/", b"/a%2Fb%00c", b"//x/../y.js"],
        "asset_lookup": [bytes(8) + b"/index.html\n" + brotli_stream(b"<html>start</html>"),
                         b"\x01\x00\x00\x00\x02\x00\x00\x00/offline.js\n\x0b\x02\x80"],
        "zip_extract": list(archives()),
        "bridge_args": [b"\x00" + json.dumps(c).encode() for c in (
            {"command": "opener.open_url", "args": {"url": "https://tavro.example/help"}},
            {"command": "opener.show_item_in_folder", "args": {"paths": ["/tmp/a.pdf"]}},
            {"command": "dialog.message", "args": {"message": "m", "title": "t", "kind": "info"}},
            {"command": "notification.notify", "args": {"options": {"title": "t", "body": "b"}}},
            {"command": "app.get_version"})] + [b"\x01" + json.dumps(
                {"command": "opener.open_url", "args": {"url": "mailto:a@b.example", "with": None}}).encode()],
    }


def main():
    out = pathlib.Path(sys.argv[1])
    for target, inputs in seeds().items():
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        for number, data in enumerate(inputs):
            (folder / f"seed-{number}").write_bytes(data)


if __name__ == "__main__":
    main()
