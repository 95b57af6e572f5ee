#!/usr/bin/env python3
"""Writes the seeds of fuzz_engine_presentation and fuzz_base_pe_resource.

usage: make_presentation_corpus.py MKQDK
MKQDK is the mkqdk binary; it writes a three-page presentation, which becomes a plain seed and the
"PRESENTATION" resource of a 32-bit and a 64-bit PE image (with an icon and a cursor group too)."""
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")

DESCRIPTION = """presentation
  title "Seed"
page One
element UNIV
  left 0.1
  top 0.1
  width 0.5
  height 0.25
  bgcolor 0xFF0000
  border 0x200 0.01 0xC0C0C0 0x404040
  link "Two"
  tooltip "go"
  script onLeftDown "ShowNextPage"
element UNIV
  circle 0.5 0.5 0.1 0.2
page Two
element UNIV
  polygon 0.1 0.1 0.5 0.1 0.3 0.9
page Three
embed Font.ttf font.bin
"""


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def resource_section(resources, va):
    """resources: list of (type, name, language, data); type and name are ints or strings."""
    out = bytearray()
    fixups = []

    def directory(entries):
        at = len(out)
        named = sum(1 for e in entries if isinstance(e, str))
        out.extend(struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(entries) - named))
        out.extend(b"\0" * (8 * len(entries)))
        return at

    def order(ids):
        return [i for i in ids if isinstance(i, str)] + [i for i in ids if not isinstance(i, str)]

    types = order(list(dict.fromkeys(r[0] for r in resources)))
    root = directory(types)
    for ti, t in enumerate(types):
        names = order(list(dict.fromkeys(r[1] for r in resources if r[0] == t)))
        name_dir = directory(names)
        fixups.append((root + 16 + 8 * ti, t, 0x80000000 | name_dir))
        for ni, n in enumerate(names):
            langs = [r for r in resources if r[0] == t and r[1] == n]
            lang_dir = directory([r[2] for r in langs])
            fixups.append((name_dir + 16 + 8 * ni, n, 0x80000000 | lang_dir))
            for li, r in enumerate(langs):
                entry = len(out)
                out.extend(b"\0" * 16)
                fixups.append((lang_dir + 16 + 8 * li, r[2], entry))
                while len(out) % 4:
                    out.append(0)
                struct.pack_into("<II", out, entry, va + len(out), len(r[3]))
                out.extend(r[3])
    for at, ident, target in fixups:
        if isinstance(ident, str):
            while len(out) % 2:
                out.append(0)
            name_at = len(out)
            out.extend(struct.pack("<H", len(ident)) + ident.encode("utf-16-le"))
            ident = 0x80000000 | name_at
        struct.pack_into("<II", out, at, ident, target)
    while len(out) % 16:
        out.append(0)
    return bytes(out)


def pe_image(plus, resources):
    raw, va, pe = 0x400, 0x3000, 0x80
    rsrc = resource_section(resources, va)
    b = bytearray(raw)
    b[0:2] = b"MZ"
    struct.pack_into("<H", b, 24, 0x40)
    struct.pack_into("<I", b, 60, pe)
    b[pe:pe + 4] = b"PE\0\0"
    optional = 240 if plus else 224
    struct.pack_into("<HH", b, pe + 4, 0x8664 if plus else 0x14C, 2)
    struct.pack_into("<H", b, pe + 20, optional)
    struct.pack_into("<H", b, pe + 24, 0x20B if plus else 0x10B)
    table = pe + 24 + optional
    b[table:table + 8] = b".text\0\0\0"
    struct.pack_into("<IIII", b, table + 8, 0x100, 0x1000, 0x200, 0x200)
    b[table + 40:table + 48] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", b, table + 48, len(rsrc), va, len(rsrc), raw)
    return bytes(b) + rsrc


def main():
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "show.txt"), "w") as f:
            f.write(DESCRIPTION)
        with open(os.path.join(tmp, "font.bin"), "wb") as f:
            f.write(b"FONTBYTES")
        subprocess.run([sys.argv[1], os.path.join(tmp, "show.txt"), os.path.join(tmp, "show.qdk")], check=True)
        with open(os.path.join(tmp, "show.qdk"), "rb") as f:
            qdk = f.read()
    group_icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHIH", 32, 32, 0, 0, 1, 32, 40, 1)
    group_cursor = struct.pack("<HHH", 0, 2, 1) + struct.pack("<HHHHIH", 32, 64, 1, 1, 40, 2)
    resources = [
        (10, "PRESENTATION", 0, qdk),
        (10, "PRESENTATION", 0x407, b"APPL"),
        (10, 7, 0x409, b"seven"),
        ("CUSTOM", 1, 0, b"custom"),
        (14, 103, 0, group_icon),
        (3, 1, 0, b"\x28" + b"\0" * 39),
        (12, 103, 0x407, group_cursor),
        (1, 2, 0, b"\0\0\0\0\x28" + b"\0" * 35),
    ]
    write("fuzz_engine_presentation", "three-pages.qdk", qdk)
    write("fuzz_engine_presentation", "program-pe32.exe", pe_image(False, resources))
    write("fuzz_base_pe_resource", "pe32.exe", pe_image(False, resources))
    write("fuzz_base_pe_resource", "pe32plus.exe", pe_image(True, resources))
    write("fuzz_base_pe_resource", "no-resources.exe", pe_image(True, [])[:0x400])


if __name__ == "__main__":
    main()
