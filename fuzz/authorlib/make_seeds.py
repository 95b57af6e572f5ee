#!/usr/bin/env python3
"""Writes the seeds of the authoring library's fuzz targets into fuzz/corpus/<target>/.

Bitmaps: small pictures written by ImageMagick as BMP3 (RLE8, 8-bit palette, 4-bit, 24-bit) with the
14-byte file header cut off, as the library meets them in its resources; a bottom-up RLE8 bitmap with
a delta escape written by hand. Lists: string lists and combo records in the form of the library's
RCDATA tables."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "..", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def magick_bitmap(args, size):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.bmp")
        subprocess.run(["convert", "-size", size] + args + ["BMP3:" + out], check=True)
        return open(out, "rb").read()[14:]


def rle_by_hand():
    header = struct.pack("<IiiHHIIiiII", 40, 6, 3, 1, 8, 1, 0, 0, 0, 4, 0)
    palette = b"".join(struct.pack("<BBBB", v, v, 255 - v, 0) for v in (0, 80, 160, 240))
    runs = bytes([3, 1, 0, 3, 2, 3, 1, 2, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1])
    return header + palette + runs


def main():
    write("fuzz_authorlib_bitmap", "rle8.bin",
          magick_bitmap(["gradient:red-blue", "-type", "Palette", "-colors", "12", "-compress", "RLE"],
                        "24x10"))
    write("fuzz_authorlib_bitmap", "pal8.bin",
          magick_bitmap(["plasma:", "-type", "Palette", "-colors", "40", "-compress", "None"], "9x7"))
    write("fuzz_authorlib_bitmap", "pal4.bin",
          magick_bitmap(["gradient:", "-colors", "16", "-depth", "4", "-compress", "None"], "11x5"))
    write("fuzz_authorlib_bitmap", "rgb24.bin", magick_bitmap(["gradient:green-yellow", "-type", "TrueColor"],
                                                               "7x3"))
    write("fuzz_authorlib_bitmap", "delta.bin", rle_by_hand())
    strings = "".join(s + "\0" for s in ["keine Weiterleitung", "Startseite", "nächste Seite", ""])
    write("fuzz_authorlib_lists", "strings.bin", strings.encode("latin-1"))
    speeds = b"".join(n.encode("latin-1") + b"\0" + struct.pack("<h", v)
                      for n, v in [("sehr langsam", 1), ("langsam", 3), ("normal", 5), ("<kein Effekt>", 0x7FFF)])
    write("fuzz_authorlib_lists", "records.bin", speeds)
    write("fuzz_authorlib_lists", "unterminated.bin", b"ab\0cd")


if __name__ == "__main__":
    main()
