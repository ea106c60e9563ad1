#!/usr/bin/env python3
"""Draws the icon at every size the icon theme installs (RGBA, 8 bits) with no image library.

A dark rounded square with a ring and a tail, lit by a teal-to-blue gradient, drawn afresh at
each size rather than scaled. The 32 and 256 pixel ones are also the window icons.
Run: python3 packaging/linux/make_icons.py [output folder, default this script's folder]
"""
import math
import pathlib
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)


def coverage(distance):
    # Signed distance (pixels, negative inside) to an anti-aliased coverage.
    return min(1.0, max(0.0, 0.5 - distance))


def pixel(x, y, n):
    u, v = (x + 0.5) / n, (y + 0.5) / n
    half, r = 0.46, 0.18
    qx, qy = abs(u - 0.5) - (half - r), abs(v - 0.5) - (half - r)
    box = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    a_box = coverage(box * n)
    if a_box <= 0:
        return (0, 0, 0, 0)
    d_ring = abs(math.hypot(u - 0.5, v - 0.47) - 0.24) - 0.06
    tx, ty = u - 0.66, v - 0.68
    along = (tx + ty) / math.sqrt(2)
    across = (tx - ty) / math.sqrt(2)
    d_tail = max(abs(across) - 0.05, abs(along) - 0.11)
    a_mark = coverage(min(d_ring, d_tail) * n)
    base = (28, 30, 34)
    t = (u + v) / 2
    mark = (int(49 + (91 - 49) * t), int(190 + (141 - 190) * t), int(150 + (239 - 150) * t))
    rgb = tuple(int(b + (m - b) * a_mark) for b, m in zip(base, mark))
    return (*rgb, int(round(255 * a_box)))


def png(n):
    rows = b"".join(b"\x00" + bytes(c for x in range(n) for c in pixel(x, y, n)) for y in range(n))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent
out.mkdir(parents=True, exist_ok=True)
for size in SIZES:
    (out / f"quorvane-{size}.png").write_bytes(png(size))
