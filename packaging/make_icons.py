#!/usr/bin/env python3
"""Writes the module icon for the desktop's icon theme: OUTDIR/<n>x<n>/vyperiphery.png for each
size, and OUTDIR/scalable/vyperiphery.svg.

The picture is the one resources/make_images.py draws for the embedded 48x48 icon (a dark disc
with a light ring and a centre dot). That script samples one point per pixel; here each pixel is
the mean of 4x4 samples, so that the edges of the rings stay smooth at every size.

    make_icons.py OUTDIR SIZE...
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources"))
import make_images  # noqa: E402

SAMPLES = 4

# The same rings as make_images.picture(): (outer radius as a fraction of the icon's half width,
# colour).
RINGS = [(1.0, "#2e3440"), (0.78, "#88c0d0"), (0.62, "#3b4252"), (0.25, "#ebcb8b")]


def smooth_picture(n):
    """RGBA rows of the icon at n pixels, each pixel the mean of SAMPLES x SAMPLES samples."""
    fine = make_images.picture(n * SAMPLES)
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            block = [fine[y * SAMPLES + j][x * SAMPLES + i]
                     for j in range(SAMPLES) for i in range(SAMPLES)]
            alpha = sum(px[3] for px in block)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            # Colours weighted by their coverage, so that transparent samples add no black fringe.
            colour = tuple(round(sum(px[c] * px[3] for px in block) / alpha) for c in range(3))
            row.append(colour + (round(alpha / len(block)),))
        rows.append(row)
    return rows


def png(n):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in smooth_picture(n))
    return (b"\x89PNG\r\n\x1a\n"
            + make_images.png_chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + make_images.png_chunk(b"IDAT", zlib.compress(raw, 9))
            + make_images.png_chunk(b"IEND", b""))


def svg():
    circles = "".join('  <circle cx="24" cy="24" r="%g" fill="%s"/>\n' % (24 * r, colour)
                      for r, colour in RINGS)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">\n'
            + circles + '</svg>\n')


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out = sys.argv[1]
    for n in (int(arg) for arg in sys.argv[2:]):
        write(os.path.join(out, "%dx%d" % (n, n), "vyperiphery.png"), png(n))
    write(os.path.join(out, "scalable", "vyperiphery.svg"), svg().encode())


if __name__ == "__main__":
    main()
