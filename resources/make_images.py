#!/usr/bin/env python3
"""Writes the module's embedded images with their fixed byte sizes.

The pictograms are 24x24 single-path SVGs; the module icon is a 48x48 RGBA PNG; the ICO holds
the same picture at 48, 32 and 16 pixels, each at 8 and 32 bits per pixel. Every file with a
fixed size is padded to it (SVG: blanks inside the path data, PNG: a text chunk); the icons of
the types beyond the eight have none and are written as they are.
"""
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")

SVGS = {
    "video-input-component.svg": (679, "M3 6h12a2 2 0 0 1 2 2v2.5l4-3v9l-4-3V16a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2zm0 2v8h12V8zm3 1.5l5 2.5-5 2.5z"),
    "gamepad.svg": (403, "M10 2h4v6l-2 2-2-2zM2 10h6l2 2-2 2H2zm20 0v4h-6l-2-2 2-2zM10 22v-6l2-2 2 2v6z"),
    "keyboard.svg": (560, "M2 5h20a1 1 0 0 1 1 1v12a1 1 0 0 1-1 1H2a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1zm1 2v10h18V7zm1 1h2v2H4zm3 0h2v2H7zm3 0h2v2h-2zm3 0h2v2h-2zm3 0h2v2h-2zM4 11h2v2H4zm3 0h2v2H7zm3 0h2v2h-2zm3 0h2v2h-2zm3 0h2v2h-2zM6 14h12v2H6z"),
    "serial-port.svg": (375, "M3 7h18l-2 10H5zm3 3v2h2v-2zm4 0v2h2v-2zm4 0v2h2v-2zm-6 3v2h2v-2zm4 0v2h2v-2z"),
    "music.svg": (515, "M9 3l12-2v14.5a3.5 3.5 0 1 1-2-3.16V5.4L11 6.7v10.8A3.5 3.5 0 1 1 9 14.34z"),
    "serial-line.svg": (None, "M4 1h16l-1.5 7h-13zm2.5 2l.6 3h9.8l.6-3zm2.5.75h1.5v1.5H9zm4.5 0h1.5v1.5h-1.5zM3 12h13v-2l4 3-4 3v-2H3zm18 7H8v-2l-4 3 4 3v-2h13z"),
    "http-request.svg": (400, "M12 1a11 11 0 1 1 0 22a11 11 0 1 1 0-22zm0 1.5a9.5 9.5 0 1 0 0 19a9.5 9.5 0 1 0 0-19zM8.5 5l3.5 4h-2.5v9h-2V9H5zm7 14l-3.5-4h2.5V6h2v9H19z"),
    "key-events.svg": (None, "M3 4h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2zm0 2v10h10V6zm3 2h4v2H8v4H6zM19.5 2l3.5 4h-2.5v4h-2V6H16zm0 20l-3.5-4h2.5v-4h2v4H23z"),
    "mouse-state.svg": (None, "M10 2h4a5 5 0 0 1 5 5v10a5 5 0 0 1-5 5h-4a5 5 0 0 1-5-5V7a5 5 0 0 1 5-5zm0 2a3 3 0 0 0-3 3v10a3 3 0 0 0 3 3h4a3 3 0 0 0 3-3V7a3 3 0 0 0-3-3zm1 2h2v4h-2zM0 12l3-3v6zm24 0l-3 3V9z"),
    "mouse.svg": (559, "M12 1a7 7 0 0 1 7 7v8a7 7 0 0 1-14 0V8a7 7 0 0 1 7-7zm-1 2.1A5 5 0 0 0 7 8v1h4zm2 0V9h4V8a5 5 0 0 0-4-4.9zM7 11v5a5 5 0 0 0 10 0v-5z"),
    "sound-file.svg": (None, "M4 1h11l6 6v16H4zm1.5 1.5v19h14V8.5H14V2.5zM7.5 13h1.5v4H7.5zm2.75-2h1.5v8h-1.5zM13 10h1.5v10H13zm2.75 2.5h1.5v5h-1.5z"),
}


def write_svg(name, size, path):
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
            '<path fill="#2e3440" fill-rule="evenodd" d="')
    tail = '"/>\n</svg>\n'
    # Images without a fixed size are written as they are.
    if size is None:
        size = len(head) + len(path) + len(tail)
    pad = size - len(head) - len(path) - len(tail)
    assert pad >= 0, (name, pad)
    text = head + path + " " * pad + tail
    assert len(text.encode()) == size
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write(text)


def picture(n):
    """RGBA rows of the module icon: a dark disc with a light ring and a centre dot."""
    rows = []
    c = (n - 1) / 2.0
    for y in range(n):
        row = []
        for x in range(n):
            r = math.hypot(x - c, y - c) / (n / 2.0)
            if r > 1.0:
                row.append((0, 0, 0, 0))
            elif r > 0.78:
                row.append((0x2e, 0x34, 0x40, 255))
            elif r > 0.62:
                row.append((0x88, 0xc0, 0xd0, 255))
            elif r > 0.25:
                row.append((0x3b, 0x42, 0x52, 255))
            else:
                row.append((0xeb, 0xcb, 0x8b, 255))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(name, size, n):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in picture(n))
    head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
    body = png_chunk(b"IDAT", zlib.compress(raw, 9))
    end = png_chunk(b"IEND", b"")
    pad = size - len(head) - len(body) - len(end) - 12 - len(b"Comment\0")
    assert pad >= 0, pad
    text = png_chunk(b"tEXt", b"Comment\0" + b" " * pad)
    data = head + text + body + end
    assert len(data) == size
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def palette():
    colours = sorted({px for row in picture(48) for px in row})
    return colours


def bmp_image(n, bpp):
    rows = picture(n)
    mask_stride = ((n + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, bpp, 0, 0, 0, 0, 0, 0)
    pixels = b""
    mask = b""
    pal = palette()
    for row in reversed(rows):  # bottom-up
        if bpp == 32:
            pixels += b"".join(bytes((b, g, r, a)) for (r, g, b, a) in row)
        else:
            pixels += bytes(pal.index(px) for px in row)
        line = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    colour_table = b""
    if bpp == 8:
        entries = [bytes((b, g, r, 0)) for (r, g, b, a) in pal]
        colour_table = b"".join(entries) + b"\0\0\0\0" * (256 - len(entries))
    return header + colour_table + pixels + mask


def write_ico(name, size):
    images = [(n, bpp, bmp_image(n, bpp)) for n in (48, 32, 16) for bpp in (8, 32)]
    offset = 6 + 16 * len(images)
    directory = b""
    for n, bpp, data in images:
        directory += struct.pack("<BBBBHHII", n, n, 0, 0, 1, bpp, len(data), offset)
        offset += len(data)
    data = struct.pack("<HHH", 0, 1, len(images)) + directory + b"".join(d for _, _, d in images)
    assert len(data) == size, len(data)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, (size, path) in SVGS.items():
        write_svg(name, size, path)
    write_png("vyPeriphery.png", 2156, 48)
    write_ico("vyPeriphery.ico", 22486)
