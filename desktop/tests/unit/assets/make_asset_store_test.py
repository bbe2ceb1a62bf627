#!/usr/bin/env python3
"""Tests of the asset-store build step, over page folders made in a temporary folder."""

import base64
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import brotli

TOOL = Path(os.environ.get("TAVRO_MAKE_ASSET_STORE",
                           Path(__file__).resolve().parents[3] / "tools" / "make_asset_store.py"))
sys.path.insert(0, str(TOOL.parent))
import make_asset_store as tool  # noqa: E402

FIXTURE = Path(__file__).resolve().parent / "data" / "pages"


class Folder:
    """A temporary page folder and output folder."""

    def __init__(self, files=None):
        self.root = Path(tempfile.mkdtemp(prefix="asset-store-test-"))
        self.src = self.root / "src"
        self.out = self.root / "out"
        self.src.mkdir()
        for name, data in (files if files is not None else fixture_files()).items():
            path = self.src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)

    def run(self, product="Tavro", host="tavro.test", out=None):
        return subprocess.run([sys.executable, str(TOOL), "--src", str(self.src), "--out", str(out or self.out),
                               "--product-name", product, "--service-host", host],
                              capture_output=True, text=True)

    def generated(self, out=None):
        out = out or self.out
        return {path.relative_to(out).as_posix(): path.read_bytes() for path in sorted(out.rglob("*"))
                if path.is_file()}

    def close(self):
        shutil.rmtree(self.root)


def fixture_files():
    return {path.name: path.read_bytes() for path in FIXTURE.iterdir() if path.is_file()}


class FolderTest(unittest.TestCase):
    def folder(self, files=None):
        folder = Folder(files)
        self.addCleanup(folder.close)
        return folder

    def built(self, files=None, **settings):
        folder = self.folder(files)
        result = folder.run(**settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        return folder


class RenderingTest(FolderTest):
    def test_placeholders_are_replaced_byte_for_byte_in_html_and_js_only(self):
        files = {
            "index.html": b"<title>@TAVRO_PRODUCT_NAME@</title>\r\n<a href=\"https://@TAVRO_SERVICE_HOST@/\">\r\n",
            "offline.js": b"const H = ['@TAVRO_SERVICE_HOST@', 'www.@TAVRO_SERVICE_HOST@'];\r\n",
            "downloads.js": b"// @TAVRO_SERVICE_HOST @TAVRO_PRODUCT_NAME\r\n",
            "logo.png": b"\x89PNG\r\n@TAVRO_PRODUCT_NAME@\x00\xff",
            "notes.txt": b"@TAVRO_SERVICE_HOST@\n",
        }
        folder = self.built(files, product="T\u00e1vro Pro", host="svc.example")
        pages = folder.out / "pages"
        self.assertEqual((pages / "index.html").read_bytes(),
                         "<title>T\u00e1vro Pro</title>\r\n<a href=\"https://svc.example/\">\r\n".encode())
        self.assertEqual((pages / "offline.js").read_bytes(), b"const H = ['svc.example', 'www.svc.example'];\r\n")
        self.assertEqual((pages / "downloads.js").read_bytes(), files["downloads.js"])
        self.assertEqual((pages / "logo.png").read_bytes(), files["logo.png"])
        self.assertEqual((pages / "notes.txt").read_bytes(), files["notes.txt"])

    def test_settings_that_could_break_out_of_page_text_are_refused(self):
        cases = [
            ("product", 'Tavro"; alert(1); "'), ("product", "Tavro's"), ("product", "Ta`vro"),
            ("product", "Tavro\\"), ("product", "<b>Tavro</b>"), ("product", "A & B"),
            ("product", "Tavro\n"), ("product", "Tavro\x00"), ("product", "Tavro\x1b"), ("product", "Tavro\x7f"),
            ("product", "Tavro\u2028"), ("product", "${alert(1)}"), ("product", ""),
            ("host", "tavro.test/path"), ("host", "tavro test"), ("host", "tavro.test\""),
            ("host", "-tavro.test"), ("host", ""), ("host", "tavro..test"), ("host", "tavro.test<"),
        ]
        for which, value in cases:
            with self.subTest(which=which, value=value):
                settings = {"product": "Tavro", "host": "tavro.test"}
                settings[which] = value
                option = "--product-name" if which == "product" else "--service-host"
                with self.assertRaisesRegex(tool.BuildError, option):
                    tool.check_settings(settings["product"], settings["host"])

    def test_plain_settings_are_accepted(self):
        for product, host in [("Tavro", "tavro.example"), ("T\u00e1vro Desktop 2", "app-1.tavro.co.uk"),
                              ("Tavro (Beta) $5", "localhost")]:
            self.assertEqual(tool.check_settings(product, host),
                             {"product_name": product.encode(), "service_host": host.encode()})

    def test_a_refused_setting_fails_the_step_and_writes_nothing(self):
        folder = self.folder()
        result = folder.run(product="Tavro</title>")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("--product-name", result.stderr)
        self.assertFalse(folder.out.exists())

    def test_missing_page_folder_or_script_fails_with_a_message(self):
        folder = self.folder({"index.html": b"x", "offline.js": b"y"})
        result = folder.run()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("downloads.js", result.stderr)

        shutil.rmtree(folder.src)
        result = folder.run()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no page folder", result.stderr)


class StoreTest(FolderTest):
    def test_every_stream_decodes_to_its_rendered_file_and_declares_a_22_bit_window(self):
        folder = self.built()
        source = (folder.out / "asset_store_data.cpp").read_text()
        streams = parse_streams(source)
        self.assertEqual(sorted(streams), ["/downloads.js", "/index.html", "/logo.png", "/offline.js"])
        for key, stream in streams.items():
            with self.subTest(key=key):
                self.assertEqual(brotli.decompress(stream), (folder.out / "pages" / key[1:]).read_bytes())
                self.assertEqual(stream[0] & 0x0F, 0x0B)  # WBITS 22
                self.assertEqual(tool.declared_window_bits(stream), 22)

    def test_entries_are_written_in_the_slots_their_hash_names(self):
        folder = self.built()
        source = (folder.out / "asset_store_data.cpp").read_text()
        seed = int(re.search(r"\.seed = (\d+)u", source).group(1))
        displacements = tuple((int(a), int(b)) for a, b in re.findall(r"\{(\d+)u, (\d+)u\}", source))
        keys = re.findall(r'\{std::string_view\{"([^"]*)", \d+\}, stream_\d+\}', source)
        table = tool.PerfectHash(seed, displacements, tuple(k.encode() for k in keys))
        self.assertEqual([table.slot(k.encode()) for k in keys], list(range(len(keys))))

    def test_script_hashes_are_of_the_lf_form_offline_first(self):
        folder = self.built()
        source = (folder.out / "asset_store_data.cpp").read_text()
        hashes = re.findall(r"HashSource::Kind::script, \"('sha256-[^']+')\"", source)
        expected = []
        for name in ("offline.js", "downloads.js"):
            text = (folder.out / "pages" / name).read_bytes()
            self.assertIn(b"\r\n", text)
            digest = hashlib.sha256(text.replace(b"\r\n", b"\n")).digest()
            expected.append("'sha256-" + base64.b64encode(digest).decode() + "'")
            stored = "'sha256-" + base64.b64encode(hashlib.sha256(text).digest()).decode() + "'"
            self.assertNotEqual(expected[-1], stored)
        self.assertEqual(hashes, expected)
        self.assertTrue(all(len(value) == 53 for value in hashes))
        self.assertIn(".per_page_hashes = {}", source)

    def test_page_scripts_hold_the_rendered_scripts_exactly(self):
        folder = self.built()
        source = (folder.out / "page_scripts.cpp").read_text()
        for name, constant in (("offline.js", "offline_page_script"), ("downloads.js", "download_page_script")):
            with self.subTest(name=name):
                body = re.search(constant + r" = std::string_view\{\n(.*?),\n    (\d+)\};", source, re.S)
                text = unescape_cpp(body.group(1))
                self.assertEqual(text, (folder.out / "pages" / name).read_bytes())
                self.assertEqual(int(body.group(2)), len(text))

    def test_output_is_the_same_whatever_the_order_the_files_were_made_in(self):
        files = fixture_files()
        first = self.built(dict(files))
        second = self.built(dict(reversed(list(files.items()))))
        again = first.run(out=first.root / "again")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(first.generated(), second.generated())
        self.assertEqual(first.generated(), first.generated(first.root / "again"))

    def test_files_in_sub_folders_get_keys_with_forward_slashes_and_stale_pages_go(self):
        files = fixture_files()
        files["css/site.css"] = b"body{}"
        folder = self.built(files)
        self.assertIn('"/css/site.css"', (folder.out / "asset_store_data.cpp").read_text())
        self.assertTrue((folder.out / "pages" / "css" / "site.css").is_file())

        (folder.src / "css" / "site.css").unlink()
        self.assertEqual(folder.run().returncode, 0)
        self.assertFalse((folder.out / "pages" / "css" / "site.css").exists())


class PerfectHashTest(unittest.TestCase):
    def test_every_key_gets_its_own_slot_with_no_empty_slots(self):
        rng = random.Random(7)
        for count in list(range(1, 12)) + [40, 200]:
            keys = sorted({("/" + "".join(rng.choice("abcdefgh/._-") for _ in range(rng.randint(1, 16)))).encode()
                           for _ in range(count)})
            with self.subTest(count=len(keys)):
                table = tool.choose_perfect_hash(keys)
                self.assertEqual(sorted(table.order), keys)
                self.assertEqual([table.slot(key) for key in table.order], list(range(len(keys))))

    def test_empty_and_duplicate_key_sets(self):
        self.assertEqual(tool.choose_perfect_hash([]).order, ())
        with self.assertRaises(tool.BuildError):
            tool.choose_perfect_hash([b"/a", b"/a"])

    def test_key_hashes_match_the_cpp_side(self):
        # The same values as PerfectHashTest.KeyHashesMatchTheBuildStep in C++.
        cases = [
            (0, b"", (0xF52A15E9, 0xA9B5E89B, 0xF9E92ED0)),
            (0, b"/index.html", (0xF6AD651C, 0x57D64427, 0xA1015100)),
            (4, b"/logo.png", (0xFE9E4C4D, 0x3267116B, 0xB1E5A161)),
            (0xFFFFFFFFFFFFFFFF, b"/a\x00\xff", (0x05CE2652, 0x4AD657D4, 0x20319074)),
        ]
        for seed, key, expected in cases:
            self.assertEqual(tool.key_hashes(seed, key), expected)


class WindowBitsTest(unittest.TestCase):
    def test_stream_headers(self):
        cases = [(b"\x00", 16), (b"\x0b", 22), (b"\x3b", 22), (b"\x0f", 24), (b"\x03", 18), (b"\x01", 17),
                 (b"\x21", 10), (b"\x71", 15)]
        for stream, bits in cases:
            self.assertEqual(tool.declared_window_bits(stream), bits, stream)
        with self.assertRaises(tool.BuildError):
            tool.declared_window_bits(b"\x11")


def parse_streams(source):
    arrays = dict(re.findall(r"constexpr std::uint8_t (stream_\d+)\[\d+\] = \{\n(.*?)\n\};", source, re.S))
    entries = re.findall(r'\{std::string_view\{"([^"]*)", \d+\}, (stream_\d+)\}', source)
    return {key: bytes(int(b, 16) for b in re.findall(r"0x([0-9a-f]{2})", arrays[name])) for key, name in entries}


def unescape_cpp(literals):
    """The bytes of adjacent C++ string literals as cpp_string writes them."""
    out = bytearray()
    for literal in re.findall(r'"((?:[^"\\]|\\.)*)"', literals):
        i = 0
        while i < len(literal):
            if literal[i] == "\\":
                if literal[i + 1] in "01234567":
                    out.append(int(literal[i + 1:i + 4], 8))
                    i += 4
                else:
                    out.append(ord(literal[i + 1]))
                    i += 2
            else:
                out += literal[i].encode()
                i += 1
    return bytes(out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
