#!/usr/bin/env python3
"""Draws the player's icon and cursor from their text pictures.

art/sandrel_icon.txt -> sandrel.ico (one 32 x 32 image, 32 bits per pixel with an AND mask)
art/key_icon.txt     -> key.ico (the password dialog's icon, drawn the same way)
art/hand_cursor.txt  -> hand.cur (one 32 x 32 image, 1 bit per pixel, with its hot spot)
art/placeholder_picture.txt -> placeholder.bmp, art/fallback_picture.txt -> fallback.bmp (the picture
                        element's built-in pictures: 8 bits per pixel with a colour table of the legend)

A text picture: '#' comment lines before the size, "size W H", legend lines "<char> RRGGBB" or "<char> transparent"
(icons), "hotspot X Y" (cursors), then H rows of W characters.

usage: gen_art.py ART_FOLDER OUTPUT_FOLDER"""
import os
import struct
import sys


def read_picture(path):
    size = None
    legend = {}
    hotspot = (0, 0)
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or (size is None and line.startswith("#")):
                continue
            words = line.split()
            if size is None and words[0] == "size":
                size = (int(words[1]), int(words[2]))
            elif words[0] == "hotspot" and len(words) == 3:
                hotspot = (int(words[1]), int(words[2]))
            elif len(words) == 2 and len(words[0]) == 1 and len(rows) == 0 and (
                    words[1] == "transparent" or len(words[1]) == 6):
                legend[words[0]] = None if words[1] == "transparent" else int(words[1], 16)
            else:
                rows.append(line)
    if size is None or len(rows) != size[1] or any(len(r) != size[0] for r in rows):
        sys.exit(f"{path}: the rows do not match the size")
    return size, legend, hotspot, rows


def bitmap_header(width, height, bits, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, image_size, 0, 0, 0, 0)


def mask_rows(width, height, rows, transparent):
    mask = bytearray()
    stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):  # bottom-up
        bits = bytearray(stride)
        for x in range(width):
            if transparent(rows[y][x]):
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return mask


def icon(path):
    (w, h), legend, _, rows = read_picture(path)
    pixels = bytearray()
    for y in reversed(range(h)):
        for x in range(w):
            c = legend.get(rows[y][x])
            if c is None:
                pixels += bytes([0, 0, 0, 0])
            else:
                pixels += bytes([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 255])
    mask = mask_rows(w, h, rows, lambda ch: legend.get(ch) is None)
    body = bitmap_header(w, h, 32, len(pixels) + len(mask)) + pixels + mask
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, 0, 0, 1, 32, len(body), 22) + body


def cursor(path):
    (w, h), _, (hx, hy), rows = read_picture(path)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    stride = ((w + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(h)):
        bits = bytearray(stride)
        for x in range(w):
            if rows[y][x] == "o":
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += bits
    mask = mask_rows(w, h, rows, lambda ch: ch == ".")
    body = bitmap_header(w, h, 1, len(xor) + len(mask)) + palette + xor + mask
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, 2, 0, hx, hy, len(body), 22) + body


def bitmap(path):
    (w, h), legend, _, rows = read_picture(path)
    keys = sorted(legend)
    palette = b"".join(bytes([legend[k] & 0xFF, (legend[k] >> 8) & 0xFF, (legend[k] >> 16) & 0xFF, 0]) for k in keys)
    stride = (w + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(h)):  # bottom-up
        row = bytearray(keys.index(ch) for ch in rows[y])
        pixels += row + bytes(stride - w)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, len(keys), 0)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def main():
    art, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "sandrel.ico"), "wb") as f:
        f.write(icon(os.path.join(art, "sandrel_icon.txt")))
    with open(os.path.join(out, "key.ico"), "wb") as f:
        f.write(icon(os.path.join(art, "key_icon.txt")))
    with open(os.path.join(out, "hand.cur"), "wb") as f:
        f.write(cursor(os.path.join(art, "hand_cursor.txt")))
    for name in ("placeholder", "fallback"):
        with open(os.path.join(out, name + ".bmp"), "wb") as f:
            f.write(bitmap(os.path.join(art, name + "_picture.txt")))


main()
