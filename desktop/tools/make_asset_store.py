#!/usr/bin/env python3
"""Builds the embedded asset store from the page files.

Renders the build's settings into the page files, stores each file as a
Brotli stream in a perfect-hash table, computes the content-security-policy
hashes of the two page scripts, and writes the C++ sources that hold them:

  <out>/asset_store_data.cpp   the table, its hash parameters and the hashes
  <out>/page_scripts.cpp       the two page scripts as constant texts
  <out>/pages/                 the rendered page files themselves

The output depends only on the inputs: files are taken in sorted order and
nothing of the build machine (time, paths, file-system order) is written.
The hash must stay the same as the one in tavro/asset_store.hpp.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import os
import re
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

try:
    import brotli
except ImportError:  # pragma: no cover - depends on the build host
    sys.exit(f"make_asset_store: {sys.executable} has no brotli module (Debian package python3-brotli)")

QUALITY = 11
WINDOW_BITS = 22
TEMPLATE_SUFFIXES = (".html", ".js")
PLACEHOLDERS = {"product_name": b"@TAVRO_PRODUCT_NAME@", "service_host": b"@TAVRO_SERVICE_HOST@"}
OFFLINE_SCRIPT = "/offline.js"
DOWNLOAD_SCRIPT = "/downloads.js"

MASK64 = (1 << 64) - 1
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
GOLDEN = 0x9E3779B97F4A7C15
KEYS_PER_BUCKET = 4
MAX_SEEDS = 10_000

# Characters that could end a script string or change the markup they are written into.
FORBIDDEN = {"'": "a single quote", '"': "a double quote", "`": "a back-tick", "\\": "a backslash",
             "<": "'<'", ">": "'>'", "&": "'&'"}
HOST_NAME = re.compile(r"^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       r"(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$")


class BuildError(Exception):
    """A problem with the inputs; reported as one line and a failed build step."""


# --- settings ---------------------------------------------------------------

def check_setting(option: str, value: str) -> str:
    """Refuses a value that could break out of the page text it is written into."""
    if not value:
        raise BuildError(f"{option} must not be empty")
    for char in value:
        if char in FORBIDDEN:
            raise BuildError(f"{option} must not contain {FORBIDDEN[char]}: {value!r}")
        if ord(char) < 0x20 or 0x7F <= ord(char) <= 0x9F or char in "\u2028\u2029":
            raise BuildError(f"{option} must not contain control characters: {value!r}")
    if "${" in value:
        raise BuildError(f"{option} must not contain '${{': {value!r}")
    return value


def check_settings(product_name: str, service_host: str) -> dict[str, bytes]:
    check_setting("--product-name", product_name)
    check_setting("--service-host", service_host)
    if not HOST_NAME.match(service_host):
        raise BuildError(f"--service-host must be a host name (letters, digits, '-' and '.'): {service_host!r}")
    return {"product_name": product_name.encode("utf-8"), "service_host": service_host.encode("utf-8")}


# --- page files -------------------------------------------------------------

def collect_files(src: Path) -> list[tuple[str, Path]]:
    """Every file below src with its key: "/" and its path there, forward slashes."""
    if not src.is_dir():
        raise BuildError(f"no page folder at {src}")
    files = sorted(("/" + path.relative_to(src).as_posix(), path) for path in src.rglob("*") if path.is_file())
    if not files:
        raise BuildError(f"no page files in {src}")
    return files


def render(key: str, data: bytes, values: dict[str, bytes]) -> bytes:
    """The file with the settings written in, byte for byte; other files unchanged."""
    if not key.endswith(TEMPLATE_SUFFIXES):
        return data
    for name, placeholder in PLACEHOLDERS.items():
        data = data.replace(placeholder, values[name])
    return data


# --- compression ------------------------------------------------------------

def declared_window_bits(stream: bytes) -> int:
    """The window size that a Brotli stream header declares (RFC 7932, 9.1)."""
    if not stream:
        raise BuildError("empty Brotli stream")
    first = stream[0]
    if first & 1 == 0:
        return 16
    n = (first >> 1) & 7
    if n:
        return 17 + n
    n = (first >> 4) & 7
    if n == 1:
        raise BuildError("Brotli stream declares a large window")
    return 17 if n == 0 else 8 + n


def compress(key: str, data: bytes) -> bytes:
    stream = brotli.compress(data, quality=QUALITY, lgwin=WINDOW_BITS)
    bits = declared_window_bits(stream)
    if bits != WINDOW_BITS:
        raise BuildError(f"the stream of {key} declares a {bits}-bit window, not {WINDOW_BITS}")
    if brotli.decompress(stream) != data:
        raise BuildError(f"the stream of {key} does not decode to its file")
    return stream


# --- perfect hash (same as tavro/asset_store.hpp) ----------------------------

def mix(x: int) -> int:
    x ^= x >> 30
    x = (x * 0xBF58476D1CE4E5B9) & MASK64
    x ^= x >> 27
    x = (x * 0x94D049BB133111EB) & MASK64
    return x ^ (x >> 31)


def key_hashes(seed: int, key: bytes) -> tuple[int, int, int]:
    """FNV-1a of the key from a seeded start, mixed, split into bucket and two slot hashes."""
    h = FNV_OFFSET ^ seed
    for byte in key:
        h = ((h ^ byte) * FNV_PRIME) & MASK64
    first = mix(h)
    second = mix((first + GOLDEN) & MASK64)
    return first >> 32, first & 0xFFFFFFFF, second & 0xFFFFFFFF


def slot_of(hashes: tuple[int, int, int], displacement: tuple[int, int], slots: int) -> int:
    _, f1, f2 = hashes
    d1, d2 = displacement
    return (f1 * d1 + f2 + d2) % slots


@dataclass(frozen=True)
class PerfectHash:
    seed: int
    displacements: tuple[tuple[int, int], ...]
    order: tuple[bytes, ...]  # the keys in slot order

    def slot(self, key: bytes) -> int:
        hashes = key_hashes(self.seed, key)
        bucket = hashes[0] % len(self.displacements)
        return slot_of(hashes, self.displacements[bucket], len(self.order))


def try_seed(seed: int, keys: list[bytes]) -> PerfectHash | None:
    """Hash and displace: place the largest buckets first, each with the first displacement that fits."""
    slots = len(keys)
    bucket_count = (slots + KEYS_PER_BUCKET - 1) // KEYS_PER_BUCKET
    hashes = {key: key_hashes(seed, key) for key in keys}
    buckets: list[list[bytes]] = [[] for _ in range(bucket_count)]
    for key in keys:
        buckets[hashes[key][0] % bucket_count].append(key)
    taken: list[bytes | None] = [None] * slots
    displacements = [(0, 0)] * bucket_count
    for index in sorted(range(bucket_count), key=lambda i: (-len(buckets[i]), i)):
        placed = place_bucket(buckets[index], hashes, taken)
        if placed is None:
            return None
        displacements[index] = placed
    return PerfectHash(seed, tuple(displacements), tuple(key for key in taken if key is not None))


def place_bucket(bucket, hashes, taken) -> tuple[int, int] | None:
    slots = len(taken)
    if not bucket:
        return (0, 0)
    for d1 in range(slots):
        for d2 in range(slots):
            wanted = [slot_of(hashes[key], (d1, d2), slots) for key in bucket]
            if len(set(wanted)) == len(wanted) and all(taken[s] is None for s in wanted):
                for key, s in zip(bucket, wanted):
                    taken[s] = key
                return (d1, d2)
    return None


def choose_perfect_hash(keys: list[bytes]) -> PerfectHash:
    """A hash that gives each key its own slot, n slots for n keys; the first seed that works."""
    if len(set(keys)) != len(keys):
        raise BuildError("duplicate keys")
    if not keys:
        return PerfectHash(0, (), ())
    for seed in range(MAX_SEEDS):
        found = try_seed(seed, keys)
        if found is not None:
            return found
    raise BuildError("no perfect hash found for the page keys")


# --- hashes of the page scripts ---------------------------------------------

def hash_source(script: bytes) -> str:
    """The policy hash source of a script: SHA-256 of its text with LF line ends."""
    digest = hashlib.sha256(script.replace(b"\r\n", b"\n")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


# --- C++ output -------------------------------------------------------------

def cpp_string(data: bytes) -> str:
    """A C++ string literal with exactly these bytes (octal escapes never run on)."""
    out = []
    for byte in data:
        char = chr(byte)
        if char in '"\\?':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def cpp_text(data: bytes) -> str:
    """A long text as adjacent literals, one per source line, wrapped in a string_view of its exact length."""
    lines = data.splitlines(keepends=True) or [b""]
    literals = "\n    ".join(cpp_string(line) for line in lines)
    return f"std::string_view{{\n    {literals},\n    {len(data)}}}"


def cpp_bytes(data: bytes) -> str:
    rows = []
    for start in range(0, len(data), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in data[start:start + 16]) + ",")
    return "\n".join(rows)


def cpp_key(key: bytes) -> str:
    return f"std::string_view{{{cpp_string(key)}, {len(key)}}}"


HEADER = "// Generated by desktop/tools/make_asset_store.py from the page files. Do not edit.\n"


def asset_store_source(table: PerfectHash, streams: dict[bytes, bytes], hashes: list[str]) -> str:
    parts = [HEADER, '#include <cstdint>\n#include <span>\n#include <string_view>\n\n',
             '#include "tavro/asset_store.hpp"\n\nnamespace tavro {\nnamespace {\n\n']
    for slot, key in enumerate(table.order):
        stream = streams[key]
        parts.append(f"// {key.decode('utf-8', 'replace')}: {len(stream)} bytes stored\n")
        parts.append(f"constexpr std::uint8_t stream_{slot}[{len(stream)}] = {{\n{cpp_bytes(stream)}\n}};\n\n")
    parts.append("constexpr PerfectHashDisplacement file_displacements[] = {\n")
    parts += [f"    {{{d1}u, {d2}u}},\n" for d1, d2 in table.displacements]
    parts.append("};\n\nconstexpr AssetStore::FileTable::Entry file_entries[] = {\n")
    parts += [f"    {{{cpp_key(key)}, stream_{slot}}},\n" for slot, key in enumerate(table.order)]
    parts.append("};\n\nconstexpr HashSource script_hashes[] = {\n")
    parts += [f'    {{HashSource::Kind::script, "{value}"}},\n' for value in hashes]
    parts.append("};\n\n}  // namespace\n\n")
    parts.append("AssetStore make_asset_store() noexcept {\n    return AssetStore{\n")
    parts.append(f"        .files = {{.seed = {table.seed}u, .displacements = file_displacements, "
                 f".entries = file_entries}},\n")
    parts.append("        .all_page_hashes = script_hashes,\n")
    parts.append("        .per_page_hashes = {},\n    };\n}\n\n}  // namespace tavro\n")
    return "".join(parts)


def page_scripts_source(offline: bytes, download: bytes) -> str:
    return (HEADER + '#include "tavro/page_scripts.hpp"\n\nnamespace tavro {\n\n'
            f"const std::string_view offline_page_script = {cpp_text(offline)};\n\n"
            f"const std::string_view download_page_script = {cpp_text(download)};\n\n"
            "}  // namespace tavro\n")


# --- files ------------------------------------------------------------------

def write_file(path: Path, data: bytes) -> None:
    """Writes only when the content differs, through a temporary file in the same folder."""
    if path.is_file() and path.read_bytes() == data:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, temporary = tempfile.mkstemp(dir=path.parent, prefix=path.name + ".")
    try:
        with os.fdopen(fd, "wb") as handle:
            handle.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def write_pages(pages: Path, rendered: dict[str, bytes]) -> None:
    """The rendered files under pages/, and no other files there."""
    for key, data in rendered.items():
        write_file(pages / key[1:], data)
    wanted = {pages / key[1:] for key in rendered}
    for path in sorted(pages.rglob("*"), reverse=True):
        if path.is_file() and path not in wanted:
            path.unlink()


def build(src: Path, out: Path, product_name: str, service_host: str) -> None:
    values = check_settings(product_name, service_host)
    rendered = {key: render(key, path.read_bytes(), values) for key, path in collect_files(src)}
    for script in (OFFLINE_SCRIPT, DOWNLOAD_SCRIPT):
        if script not in rendered:
            raise BuildError(f"the page folder {src} has no {script[1:]}")
    streams = {key.encode("utf-8"): compress(key, data) for key, data in rendered.items()}
    table = choose_perfect_hash(sorted(streams))
    hashes = [hash_source(rendered[OFFLINE_SCRIPT]), hash_source(rendered[DOWNLOAD_SCRIPT])]
    write_pages(out / "pages", rendered)
    write_file(out / "asset_store_data.cpp", asset_store_source(table, streams, hashes).encode("utf-8"))
    write_file(out / "page_scripts.cpp",
               page_scripts_source(rendered[OFFLINE_SCRIPT], rendered[DOWNLOAD_SCRIPT]).encode("utf-8"))


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True, type=Path, help="folder of the page files")
    parser.add_argument("--out", required=True, type=Path, help="folder for the generated sources")
    parser.add_argument("--product-name", required=True)
    parser.add_argument("--service-host", required=True)
    args = parser.parse_args(argv)
    try:
        build(args.src, args.out, args.product_name, args.service_host)
    except (BuildError, OSError) as error:
        print(f"make_asset_store: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
