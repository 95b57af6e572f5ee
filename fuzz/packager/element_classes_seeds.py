#!/usr/bin/env python3
"""Writes the seeds of fuzz_packager_element_classes: one byte choosing the class (its index in the
class table), then a chunk in the qdk layout (tag, size, presence mask, values in ascending id).

usage: element_classes_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys

CLASSES = ["APPL", "SIDE", "UNIV", "BTTN", "CHCK", "RADI", "LBOX", "EFLD", "CMBO", "TEXT", "IMAG", "MOVI",
           "SCRO", "PANO", "BLND", "CLIP", "DSEA"]


def dword(value):
    return struct.pack("<I", value)


def data(raw):
    return struct.pack("<I", len(raw)) + raw


def text(s):
    return data(s.encode("latin-1") + b"\0")


def record(values):
    """Mask and values of ids 0-30 (a descriptor's or chunk's body)."""
    mask = 0
    body = b""
    for ident in sorted(values):
        mask |= 1 << ident
        body += values[ident]
    return dword(mask) + body


def desc(values):
    inner = record(values)
    return struct.pack("<I", len(inner)) + inner


def desc_list(entries):
    raw = b"".join(desc(e) for e in entries)
    return struct.pack("<I", len(raw)) + raw


def chunk(tag, values):
    body = record(values)
    return tag.encode() + dword(12 + len(body) - 4) + body


def seed(tag, values):
    index = CLASSES.index(tag) if tag in CLASSES else len(CLASSES)
    return bytes([index]) + chunk(tag, values)


SEEDS = {
    "picture_linked": seed("IMAG", {6: text("Urlaub am Meer"), 7: text('Execute "preise.pdf"'),
                                    8: desc({0: text("Das Meer"), 2: text("La mer")}),
                                    3: desc({2: text('Goto "meer"')}), 14: dword(0x1000),
                                    22: text("bilder\\meer.jpg")}),
    "picture_bytes": seed("IMAG", {11: dword(0x401), 14: dword(1), 22: data(b"\xff\xd8\xff\xe0" + b"e" * 40)}),
    "text": seed("TEXT", {12: desc({0: dword(12), 1: text("Arial"), 2: dword(0), 3: dword(1)}), 11: dword(0xff),
                          22: desc({0: text("{\\rtf1 Hallo Welt}"), 3: text("texte\\en.rtf")}),
                          23: desc({0: dword(0x301), 3: dword(0x1000)})}),
    "list_box": seed("LBOX", {12: desc({0: text("Rot\r\nGruen\r\nBlau")}), 13: dword(0),
                              14: desc({1: text("Tahoma")})}),
    "button": seed("BTTN", {12: desc({0: text("OK")}), 14: desc({0: dword(9), 1: text("Verdana")})}),
    "scrolling": seed("SCRO", {12: desc({1: text("Courier")}), 19: desc({0: text("Laufschrift")}),
                               20: desc({0: dword(0x300)})}),
    "movie": seed("MOVI", {6: text("Film"), 11: text("filme\\meer.mpg"), 22: dword(1)}),
    "clipart": seed("CLIP", {12: dword(0x1000), 13: text("karte.wmf")}),
    "panorama": seed("PANO", {11: dword(20), 16: dword(0x1000), 17: text("rund.jpg")}),
    "page": seed("SIDE", {6: text("Seite 1"), 14: dword(1), 21: desc({0: text("Strand")}),
                          22: desc({1: text("Sand,Strand")})}),
    "presentation": seed("APPL", {6: text("Reise"), 12: text("Anna"), 21: text("Kommentar"),
                                  17: desc_list([{0: text("Wellen"), 5: text("wellen.wav")},
                                                 {5: text("strand.mp3")}])}),
    "unknown": seed("VECT", {6: text("Pfeil"), 7: text('Execute "mailto:x@y"')}),
    "truncated": seed("IMAG", {6: text("Meer"), 22: text("meer.jpg")})[:-5],
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, raw in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(raw)


if __name__ == "__main__":
    main()
