#!/usr/bin/env python3
"""Writes the seed corpora of the engine's fuzz targets.

usage: make_corpus.py [QDKDUMP]   (with the qdkdump binary, the demo presentation joins the qdk seeds)
"""
import os
import struct
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def le(*words):
    return b"".join(struct.pack("<I", w & 0xFFFFFFFF) for w in words)


def chunk(tag, mask, values, size=None):
    body = le(mask) + values
    return tag + le(size if size is not None else 8 + len(body)) + body


def data(b):
    return le(len(b)) + b


def text(s):
    return data(s.encode("latin-1") + b"\0")


# Text target: first byte picks the operation (0 parse, 1 print, 2/3 format, 4 scan "text|format", 5 lists).
TEXT_SEEDS = {
    "parse_hex": b"\x00" + b"1Fh",
    "parse_signed": b"\x00" + b"-12",
    "parse_float": b"\x00" + b"2,5",
    "parse_bad_sign": b"\x00" + b"1-2",
    "print_value": b"\x01" + le(0xABCD),
    "format_numbers": b"\x02" + b"%d|%x|%u|%%",
    "format_text": b"\x03" + b"<%s>%d",
    "format_bad": b"\x03" + b"%q",
    "scan_numbers": b"\x04" + b"x=12,y=7|x=%d,y=%d",
    "scan_text": b"\x04" + b'name "abcdefghijk"|name "%s"',
    "scan_digits": b"\x04" + b"12345678901|%d",
    "lists": b"\x05" + b"alpha\0onInput\0picture.JPG",
}

univ = chunk(b"UNIV", 0x21, le(0x4000) + le(0x00336699))
outline = le(4 + 4 * 4) + le(0xF) + le(0x8000, 0x8000, 0x4000, 0x2000)
ellipse = chunk(b"UNIV", 0x4, outline)
polygon = chunk(b"UNIV", 0x4, le(4 + 4 + 16) + le(0x10) + data(le(0, 0, 0x10000, 0x8000)))
keyframes = chunk(b"UNIV", 0x80000001, le(5) + le(0x3) + data(le(8, 1, 100)))
events = le(4 + 4 + 13) + le(1 << 2) + text("ShowNextPage")
scripted = chunk(b"UNIV", 0x8, events)
page = chunk(b"SIDE", (1 << 6) | (1 << 12), text("Start") + data(univ + ellipse))
entry = le(8) + le(1) + le(0)
appl = chunk(b"APPL", (1 << 6) | (1 << 15) | (1 << 16), text("T") + data(page) + data(entry))

QDK_SEEDS = {
    "empty_univ": chunk(b"UNIV", 0, b""),
    "univ_colour": univ,
    "ellipse": ellipse,
    "polygon": polygon,
    "keyframes": keyframes,
    "scripted": scripted,
    "page": page,
    "appl": appl,
    "unknown_id": chunk(b"UNIV", 0x800, le(1)),
    "short_list_entry": chunk(b"SIDE", 1 << 12, data(b"\1\2\3\4")),
    "length_too_long": chunk(b"UNIV", 0x40, le(1000)),
}

for name, blob in TEXT_SEEDS.items():
    write("fuzz_base_text", name, blob)
for name, blob in QDK_SEEDS.items():
    write("fuzz_qdk_records", name, blob)
if len(sys.argv) > 1:
    demo = os.path.join(ROOT, "fuzz_qdk_records", "demo.qdk")
    subprocess.run([sys.argv[1], "--demo", demo], check=True, stdout=subprocess.DEVNULL)
