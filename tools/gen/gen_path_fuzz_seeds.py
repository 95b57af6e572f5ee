#!/usr/bin/env python3
"""Writes the seed inputs of the path rasterizer's fuzz target (fuzz/render/path_fuzz.cpp) into
fuzz/corpus/fuzz_render_path/: a rectangle, curves, overlapping contours and paths with coordinates
at the ends of the 32-bit range.

Layout of an input: depth selector, width - 1, height - 1 (bytes), ARGB colour (32 bits), flags
(bit 0 bounds, bit 1 clip, bits 2-3 shape kind of the hit test, bits 4 and 5 together: no window), bounds and clip (four signed 16-bit
values each), coordinate shift, then commands: 0 move (x, y), 1 line (x, y), 2 curve (end x, end y,
control x, control y), coordinates signed 32-bit little-endian.

Run from the repository root:  python3 tools/gen/gen_path_fuzz_seeds.py
"""
import os
import struct

OUT = os.path.join("fuzz", "corpus", "fuzz_render_path")


def header(depth, w, h, argb, flags, bounds, clip, shift):
    return (struct.pack("<BBBIB", depth, w - 1, h - 1, argb, flags) + struct.pack("<4h", *bounds) +
            struct.pack("<4h", *clip) + struct.pack("<B", shift))


def move(x, y):
    return struct.pack("<Bii", 0, x, y)


def line(x, y):
    return struct.pack("<Bii", 1, x, y)


def quad(ex, ey, cx, cy):
    return struct.pack("<Biiii", 2, ex, ey, cx, cy)


def px(v):
    return int(round(v * 256))


SEEDS = {
    "rectangle_24": header(2, 32, 8, 0x00FFFFFF, 0, (0, 0, 0, 0), (0, 0, 0, 0), 0)
    + move(px(10.5), 0) + line(px(20.5), 0) + line(px(20.5), px(1)) + line(px(10.5), px(1)) + line(px(10.5), 0),
    "curves_8_clipped": header(0, 40, 40, 0x40C08020, 3, (2, 2, 30, 30), (5, 0, 20, 40), 0)
    + move(px(20), px(2)) + quad(px(38), px(20), px(38), px(2)) + quad(px(20), px(38), px(38), px(38))
    + quad(px(2), px(20), px(2), px(38)) + quad(px(20), px(2), px(2), px(2)),
    "overlap_16": header(1, 24, 24, 0x00336699, 4, (0, 0, 24, 24), (0, 0, 0, 0), 0)
    + move(px(2), px(2)) + line(px(20), px(2)) + line(px(20), px(20)) + line(px(2), px(20)) + line(px(2), px(2))
    + move(px(6), px(6)) + line(px(22), px(6)) + line(px(22), px(22)) + line(px(6), px(22)) + line(px(6), px(6)),
    "extremes_32": header(3, 16, 16, 0x00FF0000, 8, (0, 0, 16, 16), (0, 0, 0, 0), 0)
    + move(-2**31, -2**31) + quad(2**31 - 1, 0, -2**31, 2**31 - 1) + line(2**31 - 1, 2**31 - 1) + line(-2**31, -2**31),
    "extremes_no_window_32": header(3, 16, 16, 0x00FF0000, 0x30, (0, 0, 16, 16), (0, 0, 0, 0), 8)
    + move(-2**31, -2**31) + line(2**31 - 1, 2**31 - 1) + line(-2**31, 2**31 - 1) + line(-2**31, -2**31),
    "shifted_random_24": header(2, 64, 48, 0x80000000, 12, (0, 0, 64, 48), (3, 3, 50, 40), 20)
    + bytes((i * 37 + 11) & 0xFF for i in range(400)),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
