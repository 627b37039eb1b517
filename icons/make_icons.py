#!/usr/bin/env python3
"""Draws the vexa icons (a green rounded square with a white bar) and writes the PNG, ICNS and
ICO files beside this script. Run it again after changing the picture; the outputs are
committed so that a build needs no image tools."""

import os
import struct
import zlib

GREEN = (0x05, 0x96, 0x69)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for anti-aliasing


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def pixels(size):
    """Straight-alpha RGBA rows. Geometry on a 32-unit grid: square 3..29, corner radius 6;
    bar 10..22 by 14..18 with round ends."""
    u = size / 32.0
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            square = bar = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if inside_rounded(x, y, 3 * u, 3 * u, 29 * u, 29 * u, 6 * u):
                        square += 1
                        if inside_rounded(x, y, 10 * u, 14 * u, 22 * u, 18 * u, 2 * u):
                            bar += 1
            n = SAMPLES * SAMPLES
            if square == 0:
                row += bytes(4)
                continue
            # Colour of the covered part; alpha from the square's coverage.
            w = bar / square
            rgb = [round(g * (1 - w) + h * w) for g, h in zip(GREEN, WHITE)]
            row += bytes(rgb + [round(255 * square / n)])
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size):
    raw = b"".join(b"\x00" + r for r in pixels(size))  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icns(images):
    """images: (type code, PNG bytes). Each element: code, length with header, data."""
    body = b"".join(code + struct.pack(">I", 8 + len(data)) + data for code, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico(images):
    """images: (size, PNG bytes); PNG-compressed entries, 0 standing for 256."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def write(path, data):
    full = os.path.join(os.path.dirname(os.path.abspath(__file__)), path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def main():
    p = {s: png(s) for s in (32, 48, 64, 128, 256)}
    write("tray.png", p[64])
    write("32x32.png", p[32])
    write("128x128.png", p[128])
    write("128x128@2x.png", p[256])
    write("icon.icns", icns([(b"ic11", p[32]), (b"ic07", p[128]), (b"ic08", p[256])]))
    write("icon.ico", ico([(32, p[32]), (48, p[48]), (256, p[256])]))
    for s in (32, 48, 64, 128, 256):
        write(f"hicolor/{s}x{s}/apps/vexa.png", p[s])


if __name__ == "__main__":
    main()
