#!/usr/bin/env python3
"""Draws the bar bitmaps of tessaly.dll from their text descriptions (24-bit BMP files).

art/bar_empty.txt -> bar_empty.bmp (bitmap 108), art/bar_full.txt -> bar_full.bmp (bitmap 109)

A description: '#' comment lines, "size W H", "edge RRGGBB" (the colour of the first and the last
column), then H lines "row RRGGBB" from the top (the colour of the rest of that row).

usage: gen_bars.py ART_FOLDER OUTPUT_FOLDER"""
import os
import struct
import sys


def read_bar(path):
    size, edge, rows = None, None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "size":
                size = (int(words[1]), int(words[2]))
            elif words[0] == "edge":
                edge = int(words[1], 16)
            elif words[0] == "row":
                rows.append(int(words[1], 16))
            else:
                sys.exit(f"{path}: unknown line {line.strip()!r}")
    if size is None or edge is None or len(rows) != size[1] or size[0] < 2:
        sys.exit(f"{path}: needs a size of at least 2 columns, an edge and one row line per row")
    return size, edge, rows


def bgr(colour):
    return bytes([colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF])


def bar_bitmap(path):
    (width, height), edge, rows = read_bar(path)
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for colour in reversed(rows):  # bottom-up
        row = bgr(edge) + bgr(colour) * (width - 2) + bgr(edge)
        pixels += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + pixels


def main():
    art, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in ("bar_empty", "bar_full"):
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(bar_bitmap(os.path.join(art, name + ".txt")))


main()
