#!/usr/bin/env python3
"""Draws bitmap 1005, the 52 x 52 logo of the faultpost main dialog: a blue shield on white,
split by a white fault line. Writes a 24-bit RGB PNG with the standard library only.

Usage: make_logo.py OUTPUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 52
SAMPLES = 4  # per axis, for smooth edges
WHITE = (255, 255, 255)
TOP = (46, 107, 209)
BOTTOM = (22, 61, 128)
CRACK = [(31.0, 8.0), (21.0, 24.5), (30.5, 26.5), (22.0, 44.0)]
CRACK_HALF_WIDTH = 1.8


def inside_shield(x, y):
    centre, half = 26.0, 18.0
    dx = abs(x - centre)
    if dx > half:
        return False
    top = 3.5 + 3.5 * (dx / half)  # a gentle arch, highest in the middle
    if y < top:
        return False
    if y <= 24.0:
        return True
    depth = (y - 24.0) / 23.5  # the lower half narrows to a point at y = 47.5
    return depth < 1.0 and dx <= half * math.sqrt(1.0 - depth * depth)


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def on_crack(x, y):
    return any(segment_distance(x, y, a, b) <= CRACK_HALF_WIDTH for a, b in zip(CRACK, CRACK[1:]))


def sample(x, y):
    if not inside_shield(x, y) or on_crack(x, y):
        return WHITE
    t = y / SIZE
    return tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))


def pixel(col, row):
    total = [0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = sample(col + (sx + 0.5) / SAMPLES, row + (sy + 0.5) / SAMPLES)
            for i in range(3):
                total[i] += colour[i]
    return bytes(round(c / (SAMPLES * SAMPLES)) for c in total)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8 bits, RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [b"".join(pixel(col, row) for col in range(SIZE)) for row in range(SIZE)]
    with open(sys.argv[1], "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
