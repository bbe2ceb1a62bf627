#!/usr/bin/env python3
"""Draws the Tavro logo and writes the logo and the bundle icons made from it.

The mark is a rounded gold square with a dark "T". It is described as shapes
(signed distance functions) and rendered at each size with analytic
anti-aliasing, so every size is drawn sharp instead of being scaled down. The
output is byte-for-byte the same on every run: plain zlib, no time stamps.

    make_icons.py            write src/logo.png and desktop/icons/*
    make_icons.py --check    exit 1 when a written file differs from a fresh drawing
"""
import argparse
import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
ICONS = ROOT / "desktop" / "icons"
LOGO = ROOT / "src" / "logo.png"

# The drawing, in units of a 256-unit canvas.
GOLD_TOP = (0xD3, 0xB0, 0x58)
GOLD = (0xC6, 0xA1, 0x46)
GOLD_BOTTOM = (0xB4, 0x8E, 0x36)
INK = (0x2B, 0x2A, 0x28)
TILE = (128.0, 128.0, 118.0, 118.0, 54.0)  # centre x, centre y, half width, half height, corner radius
CROSSBAR = (128.0, 82.0, 66.0, 18.0, 9.0)
STEM = (128.0, 130.0, 18.0, 66.0, 9.0)

ICO_SIZES = (16, 32, 48, 64, 128, 256)


def rounded_box(px, py, box):
    """Signed distance from a point to a rounded rectangle: negative inside."""
    cx, cy, hw, hh, r = box
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def coverage(distance_in_pixels):
    return min(1.0, max(0.0, 0.5 - distance_in_pixels))


def tile_colour(v):
    """Gold with a soft vertical light, v from 0 (top) to 1 (bottom); GOLD at the middle."""
    if v < 0.5:
        a, b, t = GOLD_TOP, GOLD, v * 2.0
    else:
        a, b, t = GOLD, GOLD_BOTTOM, (v - 0.5) * 2.0
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def render(size):
    """RGBA rows of the logo at size x size pixels."""
    scale = size / 256.0
    top = TILE[1] - TILE[3]
    rows = []
    for y in range(size):
        row = bytearray()
        uy = (y + 0.5) / scale
        base = tile_colour(min(1.0, max(0.0, (uy - top) / (2.0 * TILE[3]))))
        for x in range(size):
            ux = (x + 0.5) / scale
            tile = coverage(rounded_box(ux, uy, TILE) * scale)
            if tile == 0.0:
                row += b"\0\0\0\0"
                continue
            letter = min(rounded_box(ux, uy, CROSSBAR), rounded_box(ux, uy, STEM))
            ink = coverage(letter * scale)
            rgb = (c + (i - c) * ink for c, i in zip(base, INK))
            row += bytes(round(c) for c in rgb) + bytes((round(tile * 255),))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    previous = bytes(size * 4)
    for row in rows:
        raw.append(2)  # filter "up": the vertical light makes neighbouring rows alike
        raw += bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8 bits per channel, RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon directory whose entries are PNG files, smallest first."""
    sizes = sorted(images)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size in sizes:
        side = 0 if size >= 256 else size  # 256 is written as 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(images[size]), offset)
        offset += len(images[size])
    return out + b"".join(images[size] for size in sizes)


def icns(entries):
    """An ICNS container of (type, PNG data) entries."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def outputs():
    images = {size: png(size, render(size)) for size in ICO_SIZES}
    logo = images[256]
    return {
        LOGO: logo,
        ICONS / "32x32.png": images[32],
        ICONS / "128x128.png": images[128],
        ICONS / "128x128@2x.png": logo,
        ICONS / "icon.ico": ico(images),
        ICONS / "icon.icns": icns([(b"ic07", images[128]), (b"ic08", logo)]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    stale = []
    for path, data in outputs().items():
        if args.check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(path.relative_to(ROOT))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    for path in stale:
        print(f"make_icons: {path} differs from the drawing; run desktop/tools/make_icons.py", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
