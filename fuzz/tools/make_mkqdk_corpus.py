#!/usr/bin/env python3
"""Writes the seeds of fuzz_tools_mkqdk: each example of docs/authoring.md, a zero byte, then the
bytes served for every file it names: a small font holding only a name table (face "DejaVu Sans"), or
for the examples with pictures a tiny JPEG made by ImageMagick.

usage: make_mkqdk_corpus.py"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "tools"))
import authoring_examples  # noqa: E402

OUT = os.path.join(HERE, "..", "corpus", "fuzz_tools_mkqdk")


def name_table_font(face):
    """An sfnt with one table, 'name', holding the full name (id 4) as a Windows US-English record."""
    text = face.encode("utf-16-be")
    name = struct.pack(">HHH", 0, 1, 6 + 12) + struct.pack(">HHHHHH", 3, 1, 0x409, 4, len(text), 0) + text
    head = struct.pack(">IHHHH", 0x00010000, 1, 16, 0, 0)
    record = struct.pack(">4sIII", b"name", 0, 12 + 16, len(name))
    return head + record + name


def main():
    os.makedirs(OUT, exist_ok=True)
    font = name_table_font("DejaVu Sans")
    with tempfile.TemporaryDirectory() as tmp:
        jpeg = os.path.join(tmp, "tiny.jpg")
        subprocess.run(["convert", "-size", "8x8", "xc:red", "-quality", "50", jpeg], check=True)
        with open(jpeg, "rb") as f:
            picture = f.read()
    for name, text in authoring_examples.examples():
        files = picture if ("picture" in text or "data " in text) else font
        with open(os.path.join(OUT, name + ".seed"), "wb") as f:
            f.write(text.encode("utf-8") + b"\0" + files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
