#!/usr/bin/env python3
"""Draws the application icon (a small oscilloscope screen with a trace) and
writes it as a Windows .ico with the 13 images the application carries:
16, 24, 32 and 48 pixels at 4 and at 8 bits per pixel, and 16, 24, 32, 48 and
256 pixels at 32 bits per pixel (the 256-pixel image stored as PNG).

Standard library only. Usage: make-icon.py [output.ico]
(default: ui/res/korvane.ico beside this script's repository)."""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4

BODY = (0x3C, 0x46, 0x50)
BEZEL = (0x9A, 0xA6, 0xB0)
SCREEN = (0x06, 0x1C, 0x12)
GRID = (0x2A, 0x6E, 0x48)
TRACE = (0xFF, 0xE0, 0x30)
TRACE2 = (0x30, 0xD0, 0xFF)


def rounded_rect_inside(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def trace_y(x):
    # A damped sine across the screen, x and y in the unit square.
    t = (x - 0.12) / 0.76
    return 0.50 - 0.21 * math.sin(2 * math.pi * 1.5 * t) * (1.0 - 0.35 * t)


def trace_slope(x):
    h = 1e-4
    return (trace_y(x + h) - trace_y(x - h)) / (2 * h)


def square_y(x):
    t = (x - 0.12) / 0.76
    return 0.66 if (int(t * 4) % 2 == 0) else 0.58


def sample(x, y, size):
    """Colour (r, g, b, a) at the point (x, y) of the unit square."""
    px = 1.0 / size  # one pixel of this image, in unit lengths
    if not rounded_rect_inside(x, y, 0.02, 0.08, 0.98, 0.92, 0.10):
        return (0, 0, 0, 0)
    colour = BODY
    if not rounded_rect_inside(x, y, 0.02 + 1.2 * px, 0.08 + 1.2 * px,
                               0.98 - 1.2 * px, 0.92 - 1.2 * px, 0.09):
        colour = BEZEL
    if 0.10 <= x <= 0.90 and 0.17 <= y <= 0.83:
        colour = SCREEN
        # Grid: quarters on small images, eighths on large ones.
        divisions = 4 if size < 40 else 8
        line = max(0.55 * px, 0.004)
        for i in range(1, divisions):
            gx = 0.10 + 0.80 * i / divisions
            gy = 0.17 + 0.66 * i / divisions
            if abs(x - gx) < line / 2 or abs(y - gy) < line / 2:
                colour = GRID
        width = max(1.6 * px, 0.030)
        if size >= 32:
            if abs(y - square_y(x)) < width / 3 or (
                    abs((x - 0.12) / 0.76 * 4 - round((x - 0.12) / 0.76 * 4)) * 0.76 / 4
                    < width / 3 and 0.58 - width / 3 <= y <= 0.66 + width / 3
                    and 0.13 < x < 0.87):
                colour = TRACE2
        d = abs(y - trace_y(x)) / math.sqrt(1 + trace_slope(x) ** 2)
        if d < width / 2:
            colour = TRACE
    return colour + (255,)


def render(size):
    """RGBA rows, top row first, antialiased by supersampling."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px_ in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((px_ + (sx + 0.5) / n) / size,
                                        (py + (sy + 0.5) / n) / size, size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] > 0:
                pixel = tuple(int(round(acc[i] / acc[3])) for i in range(3))
            else:
                pixel = (0, 0, 0)
            row.append(pixel + (int(round(alpha)),))
        rows.append(row)
    return rows


def palette16():
    return [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
            (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
            (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    levels = [0, 51, 102, 153, 204, 255]
    pal = palette16()
    pal += [(r, g, b) for r in levels for g in levels for b in levels]
    grey = 8
    while len(pal) < 256:
        pal.append((grey, grey, grey))
        grey += 10
    return pal[:256]


def nearest(pal, rgb):
    best, best_d = 0, None
    for i, p in enumerate(pal):
        d = (p[0] - rgb[0]) ** 2 + (p[1] - rgb[1]) ** 2 + (p[2] - rgb[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def row_bytes(bits_per_row):
    return ((bits_per_row + 31) // 32) * 4


def and_mask(rows, size):
    out = bytearray()
    stride = row_bytes(size)
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def dib(rows, size, bpp):
    """BITMAPINFOHEADER, palette, colour bits and AND mask of one image."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    if bpp == 32:
        for row in reversed(rows):
            for r, g, b, a in row:
                body += bytes((b, g, r, a))
        return header + bytes(body) + and_mask(rows, size)
    pal = palette16() if bpp == 4 else palette256()
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    stride = row_bytes(size * bpp)
    cache = {}
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            index = 0
            if a >= 128:
                key = (r, g, b)
                if key not in cache:
                    cache[key] = nearest(pal, key)
                index = cache[key]
            if bpp == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        body += line
    return header + table + bytes(body) + and_mask(rows, size)


def png(rows, size):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


IMAGES = [(16, 4), (24, 4), (32, 4), (48, 4),
          (16, 8), (24, 8), (32, 8), (48, 8),
          (16, 32), (24, 32), (32, 32), (48, 32), (256, 32)]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "ui", "res", "korvane.ico")
    rendered = {}
    blobs = []
    for size, bpp in IMAGES:
        if size not in rendered:
            rendered[size] = render(size)
        rows = rendered[size]
        blobs.append(png(rows, size) if size == 256 else dib(rows, size, bpp))
    offset = 6 + 16 * len(IMAGES)
    directory = struct.pack("<HHH", 0, 1, len(IMAGES))
    for (size, bpp), blob in zip(IMAGES, blobs):
        dim = 0 if size == 256 else size
        colours = 16 if bpp == 4 else 0
        directory += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(directory + b"".join(blobs))
    print(f"make-icon: wrote {out} ({len(IMAGES)} images)")


if __name__ == "__main__":
    main()
