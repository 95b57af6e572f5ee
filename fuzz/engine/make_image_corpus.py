#!/usr/bin/env python3
"""Writes the seeds of fuzz_engine_image_element: 20 bytes of geometry, then a small bitmap file
(24 bits, 8 bits with a palette, 1 bit, 16-bit 5-6-5 bit fields with a V5 header, top-down).

usage: make_image_corpus.py OUTPUT_FOLDER"""
import os
import struct
import sys


def bmp(w, h, bits, palette=(), fields=False, top_down=False, header=40):
    stride = (w * bits + 31) // 32 * 4
    pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(h) for x in range(stride))
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F) if fields else b""
    extra = (masks + bytes(header - 40 - len(masks))) if header > 40 else b""
    table = b"".join(struct.pack("<I", c) for c in palette)
    after = masks if fields and header == 40 else b""
    offset = 14 + header + len(after) + len(table)
    info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, 3 if fields else 0,
                       stride * h, 2835, 2835, len(palette), 0) + extra
    return struct.pack("<2sIHHI", b"BM", offset + stride * h, 0, 0, offset) + info + after + table + pixels


def geometry(mode, element, visible, origin=(0, 0), page=(48, 48), view=(48, 48), smooth=0):
    s8 = lambda v: v & 0xFF
    return bytes([mode, s8(element[0]), s8(element[1]), element[2], element[3], s8(visible[0]), s8(visible[1]),
                  visible[2], visible[3]]) + struct.pack("<hh", *origin) + struct.pack("<HBBB", page[0], page[1],
                  view[0], view[1]) + bytes([smooth, 0])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "clip-24": geometry(0, (2, 3, 40, 30), (2, 3, 40, 30), (1, 1)) + bmp(7, 5, 24),
        "scale-8": geometry(1, (0, 0, 48, 48), (0, 0, 48, 48), smooth=1) + bmp(5, 3, 8, [0x102030, 0xF0E0D0] * 8),
        "tile-1": geometry(2, (0, 0, 47, 40), (3, 3, 40, 30), (5, 2)) + bmp(3, 3, 1, [0, 0xFFFFFF]),
        "zoom-565": geometry(3, (4, 4, 40, 20), (4, 4, 40, 20)) + bmp(6, 4, 16, fields=True, header=124),
        "clip-topdown": geometry(0, (0, 0, 48, 48), (0, 0, 48, 48), page=(96, 96)) + bmp(9, 9, 32, top_down=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
