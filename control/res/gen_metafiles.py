#!/usr/bin/env python3
"""Draws the clip element's built-in pictures (RCDATA 210 and 211 of sandrel.ocx) as enhanced
metafiles from their text description (clip_pictures.txt; its head says the words).

Each file: the header record (bounds and frame of the picture at 96 dots per inch, a reference screen
of 1024 x 768 pixels and 270 x 203 millimetres), per shape a pen and a brush created, selected, used
and deleted, and the end record. The records follow the published enhanced-metafile format.

usage: gen_metafiles.py DESCRIPTION OUTPUT_FOLDER"""
import os
import struct
import sys

EMR_HEADER, EMR_EOF, EMR_MOVETOEX, EMR_SELECTOBJECT, EMR_CREATEPEN = 1, 14, 27, 37, 38
EMR_CREATEBRUSHINDIRECT, EMR_DELETEOBJECT, EMR_RECTANGLE, EMR_LINETO = 39, 40, 43, 54
NULL_BRUSH = 0x80000005  # stock object
DEVICE_PIXELS = (1024, 768)
DEVICE_MM = (270, 203)


def colorref(text):
    value = int(text, 16)
    return ((value & 0xFF) << 16) | (value & 0xFF00) | (value >> 16)  # 0x00BBGGRR


def record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def shapes_records(shapes):
    out = []
    for shape in shapes:
        words = shape.split()
        if words[0] == "rect":
            left, top, right, bottom = map(int, words[1:5])
            out.append(record(EMR_CREATEPEN, struct.pack("<IIiiI", 1, 0, 1, 0, colorref(words[6]))))
            out.append(record(EMR_SELECTOBJECT, struct.pack("<I", 1)))
            if words[5] == "none":
                out.append(record(EMR_SELECTOBJECT, struct.pack("<I", NULL_BRUSH)))
            else:
                out.append(record(EMR_CREATEBRUSHINDIRECT, struct.pack("<IIII", 2, 0, colorref(words[5]), 0)))
                out.append(record(EMR_SELECTOBJECT, struct.pack("<I", 2)))
            out.append(record(EMR_RECTANGLE, struct.pack("<iiii", left, top, right, bottom)))
            out.append(record(EMR_DELETEOBJECT, struct.pack("<I", 1)))
            if words[5] != "none":
                out.append(record(EMR_DELETEOBJECT, struct.pack("<I", 2)))
        elif words[0] == "line":
            x0, y0, x1, y1 = map(int, words[1:5])
            out.append(record(EMR_CREATEPEN, struct.pack("<IIiiI", 1, 0, 1, 0, colorref(words[5]))))
            out.append(record(EMR_SELECTOBJECT, struct.pack("<I", 1)))
            out.append(record(EMR_MOVETOEX, struct.pack("<ii", x0, y0)))
            out.append(record(EMR_LINETO, struct.pack("<ii", x1, y1)))
            out.append(record(EMR_DELETEOBJECT, struct.pack("<I", 1)))
        else:
            sys.exit("unknown shape: " + shape)
    return out


def metafile(width, height, shapes):
    body = shapes_records(shapes)
    end = record(EMR_EOF, struct.pack("<III", 0, 16, 20))
    frame = (0, 0, round(width * 2540 / 96) - 1, round(height * 2540 / 96) - 1)
    total = 108 + sum(len(r) for r in body) + len(end)
    header = struct.pack("<II4i4iIIIIHHIIIiiiiIII ii", EMR_HEADER, 108, 0, 0, width - 1, height - 1, *frame,
                         0x464D4520, 0x10000, total, len(body) + 2, 3, 0, 0, 0, 0, *DEVICE_PIXELS, *DEVICE_MM,
                         0, 0, 0, DEVICE_MM[0] * 1000, DEVICE_MM[1] * 1000)
    assert len(header) == 108, len(header)
    return header + b"".join(body) + end


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pictures = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = line.split()
            if words[0] == "picture":
                pictures.append((words[2], int(words[3]), int(words[4]), []))
            elif pictures:
                pictures[-1][3].append(line)
    os.makedirs(sys.argv[2], exist_ok=True)
    for name, width, height, shapes in pictures:
        with open(os.path.join(sys.argv[2], name), "wb") as out:
            out.write(metafile(width, height, shapes))


if __name__ == "__main__":
    main()
