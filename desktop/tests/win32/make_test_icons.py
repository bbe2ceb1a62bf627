#!/usr/bin/env python3
"""Crafted 32-pixel icon files for the default-window-icon tests.

Each icon is written as an .ico file with one bitmap (not PNG) image, together
with the RGBA pixels (rows from top to bottom) that the icon loader is expected
to give for it:

  mask-alpha  32 bits per pixel, every alpha 0: the alpha comes from the mask
  own-alpha   32 bits per pixel, some alpha not 0: the alpha stays, whatever
              the mask says
  monochrome  1 bit per pixel: no colour bitmap, so no icon at all
"""

import argparse
import pathlib
import struct

SIZE = 32


def colour(x, y):
    """Blue, green, red of a pixel: a gradient that no two rows share."""
    return 0x40 + x, 8 * y, 8 * x


def masked(x, y):
    """True where the mask marks the pixel transparent (mask bit 1)."""
    return (x + 2 * y) % 5 == 0


def mask_rows(transparent):
    """The AND mask, one bit per pixel, rows from bottom to top, each padded to 32 bits."""
    rows = []
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            if transparent(x, y):
                bits |= 1 << (31 - x)
        rows.append(struct.pack(">I", bits))
    return b"".join(rows)


def bitmap_header(bit_count, image_bytes, colours=0):
    # The height counts the colour image and the mask together.
    return struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, bit_count, 0, image_bytes, 0, 0, colours, 0)


def icon_file(bit_count, image, colours=0):
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, colours, 0, 1, bit_count, len(image), 6 + 16)
    return directory + entry + image


def icon_32bpp(alpha):
    pixels = bytearray()
    for y in reversed(range(SIZE)):
        for x in range(SIZE):
            blue, green, red = colour(x, y)
            pixels += bytes((blue, green, red, alpha(x, y)))
    mask = mask_rows(masked)
    return icon_file(32, bitmap_header(32, len(pixels) + len(mask)) + bytes(pixels) + mask)


def rgba(alpha):
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            blue, green, red = colour(x, y)
            out += bytes((red, green, blue, alpha(x, y)))
    return bytes(out)


def own_alpha(x, y):
    return (7 * x + 3 * y) % 256


def monochrome_icon():
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = mask_rows(lambda x, y: (x // 4 + y // 4) % 2 == 0)
    mask = mask_rows(masked)
    header = bitmap_header(1, len(image) + len(mask), colours=2)
    return icon_file(1, header + palette + image + mask, colours=2)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    (args.out / "mask-alpha.ico").write_bytes(icon_32bpp(lambda x, y: 0))
    (args.out / "mask-alpha.rgba").write_bytes(rgba(lambda x, y: 0 if masked(x, y) else 255))
    (args.out / "own-alpha.ico").write_bytes(icon_32bpp(own_alpha))
    (args.out / "own-alpha.rgba").write_bytes(rgba(own_alpha))
    (args.out / "monochrome.ico").write_bytes(monochrome_icon())


if __name__ == "__main__":
    main()
