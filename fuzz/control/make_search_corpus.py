#!/usr/bin/env python3
"""Writes the seeds of fuzz_control_search: a language byte, a search term and its zero, then page
directory entries (descriptors 0x104 with name, keywords and title descriptors 0x102 and flags), as
search_fuzz.cpp reads them.

usage: make_search_corpus.py OUTPUT_FOLDER
"""
import os
import struct
import sys


def data(text):
    raw = text.encode("latin-1") + b"\0"
    return struct.pack("<I", len(raw)) + raw


def desc(values):
    """A descriptor: its length word, one presence mask (ids 0-30) and the values in id order."""
    mask = 0
    body = b""
    for ident in sorted(values):
        mask |= 1 << ident
        body += values[ident]
    rest = struct.pack("<I", mask) + body
    return struct.pack("<I", len(rest)) + rest


def slots(texts):
    return desc({slot: data(text) for slot, text in texts.items()})


def entry(name, keywords=None, title=None, flags=None):
    values = {1: data(name)}
    if keywords:
        values[2] = slots(keywords)
    if title:
        values[3] = slots(title)
    if flags is not None:
        values[4] = struct.pack("<I", flags)
    return desc(values)


SEEDS = {
    "garden": (0, "hau", [
        entry("Eins", {0: "Haus,Garten"}, {0: "Erste Seite"}),
        entry("Zwei", {0: "haus, Garten,\xe4pfel"}, {0: "Zweite Seite"}),
        entry("Vorn", {0: "Haus,Vordergrund"}, {0: "Vordergrund"}, 1),
        entry("Vier", {0: "Hausflur"}),
    ]),
    "languages": (2, "jar", [
        entry("Drei", {0: "\xdcbersicht", 2: "Maison,Jardin"}, {0: "Dritte Seite", 2: "Page trois"}),
        entry("Hinten", {2: "Jardin"}, {2: "Fond"}, 2),
    ]),
    "commas": (0, ",", [entry("Leer", {0: ",,, ,"}, {0: ""})]),
    "empty": (0, "", []),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (language, term, entries) in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([language]) + term.encode("latin-1") + b"\0" + b"".join(entries))


if __name__ == "__main__":
    main()
