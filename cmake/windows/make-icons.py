#!/usr/bin/env python3
"""Draws the programs' icons (a white Z on a rounded square of the program's
colour) into cmake/windows/*.ico: 16, 32, 48 and 256 pixels, each a PNG, as
Windows Vista and later read them. Run again after a change of look:
    python3 cmake/windows/make-icons.py
"""
import os
import struct
import zlib

ICONS = {
    "konsol": (0x1F, 0x5F, 0xA8),    # Zelta_POS_Paycell and the installer
    "yazarkasa": (0x2E, 0x7D, 0x32), # the exporter
    "guncelle": (0xE0, 0x6C, 0x00),  # the updater
}
SIZES = (16, 32, 48, 256)


def inside_rounded(x, y, n, r):
    cx = min(max(x, r), n - r)
    cy = min(max(y, r), n - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def on_z(x, y, n):
    m = n * 0.22          # margin
    t = max(n * 0.14, 2)  # stroke
    if m <= x <= n - m and (m <= y <= m + t or n - m - t <= y <= n - m):
        return True
    # The diagonal from the top right to the bottom left.
    x0, y0, x1, y1 = n - m - t * 0.6, m + t, m + t * 0.6, n - m - t
    if not (y0 - 0.5 <= y <= y1 + 0.5):
        return False
    at = x0 + (x1 - x0) * (y - y0) / (y1 - y0)
    return abs(x - at) <= t * 1.2


def pixels(n, colour):
    rows = []
    for py in range(n):
        row = bytearray([0])
        for px in range(n):
            hits = 0
            z = 0
            for sy in (0.25, 0.75):
                for sx in (0.25, 0.75):
                    x, y = px + sx, py + sy
                    if inside_rounded(x, y, n, n * 0.18):
                        hits += 1
                        if on_z(x, y, n):
                            z += 1
            if hits == 0:
                row += bytes(4)
                continue
            w = z / hits
            rgb = [round(c * (1 - w) + 255 * w) for c in colour]
            row += bytes(rgb + [round(255 * hits / 4)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(n, colour):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(pixels(n, colour), 9))
            + chunk(b"IEND", b""))


def ico(colour):
    images = [png(n, colour) for n in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


here = os.path.dirname(os.path.abspath(__file__))
for name, colour in ICONS.items():
    with open(os.path.join(here, name + ".ico"), "wb") as f:
        f.write(ico(colour))
