#!/usr/bin/env python3
"""Makes the application icon file of the Windows executable.

Six PNG images (8 bits per channel, RGBA) of 16, 32, 48, 64, 128 and 256
pixels go into one icon file. The 256-pixel image is the logo file itself,
byte for byte; the smaller ones are made from it with ImageMagick.
"""

import argparse
import pathlib
import struct
import subprocess
import sys

SIZES = (16, 32, 48, 64, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA = 6


def png_header(data):
    """Width, height, bit depth and colour type of a PNG file."""
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError("not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


def check_image(name, data, size):
    width, height, depth, colour = png_header(data)
    if (width, height, depth, colour) != (size, size, 8, RGBA):
        raise ValueError(
            f"{name} is {width}x{height}, {depth} bits, colour type {colour}; "
            f"the icon needs {size}x{size} RGBA with 8 bits per channel")


def scaled_copy(convert, logo, size, out):
    subprocess.run(
        [convert, str(logo), "-resize", f"{size}x{size}", "-strip",
         "-define", "png:exclude-chunks=date,time",
         "-define", "png:bit-depth=8", "-define", "png:color-type=6", f"PNG32:{out}"],
        check=True)
    return out.read_bytes()


def icon_file(images):
    """An icon directory of 32-bit, one-plane entries followed by the images."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = [], []
    for size, data in images:
        extent = size % 256  # 256 pixels are written as 0
        entries.append(struct.pack("<BBBBHHII", extent, extent, 0, 0, 1, 32, len(data), offset))
        bodies.append(data)
        offset += len(data)
    return header + b"".join(entries) + b"".join(bodies)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--logo", type=pathlib.Path, required=True)
    parser.add_argument("--convert", required=True, help="ImageMagick's convert program")
    parser.add_argument("--out", type=pathlib.Path, required=True, help="folder of the icon file and its images")
    parser.add_argument("--name", default="tavro.ico")
    args = parser.parse_args()

    args.out.mkdir(parents=True, exist_ok=True)
    logo = args.logo.read_bytes()
    try:
        check_image(args.logo, logo, SIZES[-1])
        images = []
        for size in SIZES[:-1]:
            out = args.out / f"icon-{size}.png"
            data = scaled_copy(args.convert, args.logo, size, out)
            check_image(out, data, size)
            images.append((size, data))
    except ValueError as error:
        sys.exit(f"make_icon: {error}")
    images.append((SIZES[-1], logo))
    (args.out / args.name).write_bytes(icon_file(images))


if __name__ == "__main__":
    main()
