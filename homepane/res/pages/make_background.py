#!/usr/bin/env python3
"""Draws bitmap 18254, the pane's background: a graph of small circles joined by thin grey lines,
light blue towards the top right, fading to white towards the bottom left. 141 x 356, 256 colours.
Run once; the BMP it writes is committed beside it."""
import math
import random
import struct
import sys

W, H = 141, 356
BLUE = (150, 200, 240)
GREY = (150, 150, 150)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


# Palette: 16 strengths of blue over white, each darkened in 16 steps towards grey.
PALETTE = []
for g in range(16):
    for t in range(16):
        PALETTE.append(mix(mix((255, 255, 255), BLUE, t / 15), GREY, g / 15 * 0.8))


def fade(x, y):
    """1 at the top right, 0 at the bottom left."""
    return max(0.0, min(1.0, (x / W + (1 - y / H)) / 2)) ** 1.6


def main(path):
    rng = random.Random(18254)
    blue = [[0.12 * fade(x, y) for x in range(W)] for y in range(H)]
    grey = [[0.0] * W for _ in range(H)]
    nodes = []
    while len(nodes) < 34:
        x, y = rng.uniform(4, W - 4), rng.uniform(4, H - 4)
        if rng.random() < fade(x, y) + 0.15:
            nodes.append((x, y, rng.uniform(2.5, 5.5)))
    for i, (x1, y1, _) in enumerate(nodes):
        for x2, y2, _ in nodes[i + 1:]:
            d = math.hypot(x2 - x1, y2 - y1)
            if d < 62:
                for s in range(int(d * 2) + 1):
                    px = round(x1 + (x2 - x1) * s / (d * 2))
                    py = round(y1 + (y2 - y1) * s / (d * 2))
                    if 0 <= px < W and 0 <= py < H:
                        grey[py][px] = max(grey[py][px], 0.55 * fade(px, py) + 0.1)
    for x, y, r in nodes:
        for py in range(int(y - r - 1), int(y + r + 2)):
            for px in range(int(x - r - 1), int(x + r + 2)):
                if not (0 <= px < W and 0 <= py < H):
                    continue
                d = math.hypot(px - x, py - y)
                if d <= r - 1:
                    blue[py][px] = max(blue[py][px], 0.3 + 0.7 * fade(px, py))
                    grey[py][px] = 0.0
                elif d <= r:
                    grey[py][px] = max(grey[py][px], 0.7 * fade(px, py) + 0.15)
    rows = []
    for y in range(H - 1, -1, -1):  # BMP rows run bottom up
        row = bytes(min(15, round(grey[y][x] * 15)) * 16 + min(15, round(blue[y][x] * 15))
                    for x in range(W))
        rows.append(row + b"\0" * ((4 - W % 4) % 4))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bitmap_18254.bmp")
