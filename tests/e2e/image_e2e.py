#!/usr/bin/python3
"""End-to-end run of the picture element in the real player program under Wine.

Makes pictures with ImageMagick from its built-in photo "rose:" (70 x 46) and a presentation of
picture pages with mkqdk, shows each page in sandrel.exe and compares the window with references
made by ImageMagick:
  - clip mode 1:1 (BMP3 24 bits, 8-bit palette, V5 32 bits with bit fields, an origin): AE 0;
  - scale mode at exactly twice the size (nearest) and zoom mode into a square: AE 0;
  - tile mode with an origin: AE 0;
  - scale mode with smoothing at four times the size against ImageMagick's bilinear interpolation
    over the same sample grid: PSNR >= 35 dB;
  - a linked grayscale JPEG made by cjpeg, 1:1: within 1% of libjpeg's pixels; a linked colour JPEG
    photo: shown (PSNR >= 28 dB against libjpeg's decode, whose colour conversion differs);
  - a linked file that does not exist: the error box "Sandrel - Fehler" appears, and after it the
    program's fallback picture (RCDATA 201, as res/gen_art.py draws it) is shown: AE 0.

usage: image_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, compare, cjpeg.
Exits with 77 (skipped) when one is missing."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import DEADLINE, Player, arguments, crop, differing_pixels, finish, key, log, make_qdk, metric  # noqa: E402

PAGE_W, PAGE_H = 320, 240
BACKGROUND = 0x203040
TITLE = "E2E pictures"
ROSE_W, ROSE_H = 70, 46


class Picture:
    """A picture element: its rectangle in page pixels, its picture and image flags."""

    def __init__(self, x, y, w, h, flags, picture=None, linked=None, origin=(0, 0)):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.flags, self.picture, self.linked, self.origin = flags, picture, linked, origin

    def description(self):
        frac = lambda v, size: "%.6f" % (v / size)
        text = "element IMAG\n left %s\n top %s\n width %s\n height %s\n imageflags 0x%X\n" % (
            frac(self.x, PAGE_W), frac(self.y, PAGE_H), frac(self.w, PAGE_W), frac(self.h, PAGE_H), self.flags)
        if self.picture:
            text += " picture %s\n" % self.picture
        if self.linked:
            text += " linkpicture %s\n" % self.linked
        if self.origin != (0, 0):
            text += " origin %d %d\n" % self.origin
        return text


def make_fixtures(work):
    """The pictures, and per page the ImageMagick operations that draw its reference:
    (file made by ImageMagick, x, y) composited over the page background."""
    def convert(*args):
        subprocess.run(["convert"] + list(args), check=True)

    p = lambda name: os.path.join(work, name)
    convert("rose:", "-type", "truecolor", "BMP3:" + p("rose24.bmp"))
    convert("rose:", "-colors", "200", "-type", "palette", "-compress", "none", "BMP3:" + p("rose8.bmp"))
    convert("rose:", "-alpha", "on", "-channel", "A", "-evaluate", "set", "100%", "+channel",
            "-type", "truecoloralpha", "BMP:" + p("rose32.bmp"))
    convert("rose:", "-crop", "30x30+20+8", "+repage", "-type", "truecolor", "BMP3:" + p("tile.bmp"))
    # References: what each element shows, as ImageMagick draws it.
    convert("BMP:" + p("rose24.bmp"), p("ref-rose24.png"))
    convert("BMP:" + p("rose8.bmp"), p("ref-rose8.png"))
    convert("BMP:" + p("rose32.bmp"), "-alpha", "off", p("ref-rose32.png"))
    convert(p("ref-rose24.png"), "-crop", "40x30+20+10", "+repage", p("ref-rose-origin.png"))
    convert(p("ref-rose24.png"), "-scale", "200%", p("ref-rose-x2.png"))
    # Tiles from (element - origin): the tiled plane cut at the origin.
    convert("-size", "330x240", "tile:" + p("tile.bmp"), "-crop", "300x150+7+11", "+repage", p("ref-tiles.png"))
    # Bilinear over the blit's sample grid: destination pixel i samples the source at i / 4 (pixel
    # centres at whole numbers), i.e. ImageMagick's centre coordinates dest = 4 src - 1.5.
    convert(p("ref-rose24.png"), "-filter", "point", "-interpolate", "bilinear", "-virtual-pixel", "edge",
            "-define", "distort:viewport=280x184+0+0", "-distort", "AffineProjection", "4,0,0,4,-1.5,-1.5",
            "+repage", p("ref-smooth.png"))
    # JPEG pictures: a grayscale one by cjpeg from a gray PGM, a colour photo by ImageMagick.
    convert("rose:", "-colorspace", "gray", "-depth", "8", "PGM:" + p("rose.pgm"))
    with open(p("gray.jpg"), "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", p("rose.pgm")], stdout=out, check=True)
    convert("rose:", "-resize", "300%", "-sampling-factor", "2x2", "-quality", "92", p("photo.jpg"))
    convert(p("gray.jpg"), "-type", "truecolor", p("ref-gray.png"))
    convert(p("photo.jpg"), "-type", "truecolor", p("ref-photo.png"))
    # The program's fallback picture, drawn as the build draws it.
    art = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res")
    subprocess.run([sys.executable, os.path.join(art, "gen_art.py"), os.path.join(art, "art"), p("art")], check=True)
    convert("BMP:" + p(os.path.join("art", "fallback.bmp")), p("fallback.png"))

    pages = {
        "Clip": ([Picture(10, 10, 100, 60, 0x100, "rose24.bmp"), Picture(120, 10, 70, 46, 0x100, "rose8.bmp"),
                  Picture(200, 10, 70, 46, 0x100, "rose32.bmp"),
                  Picture(10, 100, 40, 30, 0x100, "rose24.bmp", origin=(20, 10))],
                 [("ref-rose24.png", 10, 10), ("ref-rose8.png", 120, 10), ("ref-rose32.png", 200, 10),
                  ("ref-rose-origin.png", 10, 100)]),
        "Scale": ([Picture(10, 10, 140, 92, 0x200, "rose24.bmp"), Picture(170, 10, 140, 140, 0x400, "rose24.bmp")],
                  [("ref-rose-x2.png", 10, 10), ("ref-rose-x2.png", 170, 10)]),
        "Tile": ([Picture(10, 20, 300, 150, 0x300, "tile.bmp", origin=(7, 11))], [("ref-tiles.png", 10, 20)]),
        "Smooth": ([Picture(20, 30, 280, 184, 0x201, "rose24.bmp")], [("ref-smooth.png", 20, 30)]),
        "Gray": ([Picture(10, 10, 70, 46, 0x100, linked="gray.jpg")], [("ref-gray.png", 10, 10)]),
        "Photo": ([Picture(10, 10, 210, 138, 0x100, linked="photo.jpg")], [("ref-photo.png", 10, 10)]),
        "Missing": ([Picture(10, 10, 100, 100, 0x100, linked="fehlt.jpg")], [("fallback.png", 10, 10)]),
    }
    return pages


def description(pages):
    text = "presentation\n title \"%s\"\n width %d\n height %d\n bgcolor 0x%06X\n start Clip\n" % (
        TITLE, PAGE_W, PAGE_H, BACKGROUND)
    for name, (pictures, _) in pages.items():
        text += "page %s\n" % name + "".join(p.description() for p in pictures)
    return text


def reference(work, name, parts):
    path = os.path.join(work, "ref-page-%s.png" % name)
    cmd = ["convert", "-size", "%dx%d" % (PAGE_W, PAGE_H), "xc:#%06X" % BACKGROUND]
    for picture, x, y in parts:
        cmd += [os.path.join(work, picture), "-geometry", "+%d+%d" % (x, y), "-composite"]
    subprocess.run(cmd + ["-depth", "8", "PNG24:" + path], check=True)
    return path


def main():
    exe, mkqdk, work = arguments(__doc__, ("xdotool", "import", "convert", "compare", "cjpeg"))
    pages = make_fixtures(work)
    failures = []
    names = list(pages)
    # One presentation per page (each its start page), so that no input is needed to reach it.
    for name in names:
        pictures, parts = pages[name]
        text = description({name: pages[name]}).replace("start Clip", "start %s" % name)
        qdk = make_qdk(mkqdk, work, "pictures-%s" % name, text)
        ref = reference(work, name, parts)
        player = Player(exe, qdk, work, "image-%s" % name)
        try:
            if name == "Missing" and not answer_error_box(player, failures):
                continue
            wid = player.window(TITLE)
            if wid is None:
                failures.append("page %s: the presentation window did not appear" % name)
                continue
            check_page(player, wid, work, name, ref, pictures, failures)
        finally:
            player.stop()
    failed = len({f.split(":")[0] for f in failures})
    log("pages: %d passed, %d failed" % (len(names) - failed, failed))
    return finish(failures)


def answer_error_box(player, failures):
    """Waits for the error box of the missing linked file and closes it with Return."""
    box = player.window("Sandrel - Fehler")
    if box is None:
        failures.append("Missing: no error box for the missing linked file")
        return False
    key(box, "Return")
    log("page Missing: the error box appeared and was closed")
    return True


def check_page(player, wid, work, name, ref, pictures, failures):
    end = time.time() + DEADLINE
    while True:
        shot = player.shot(wid, name)
        if name in ("Clip", "Scale", "Tile", "Missing"):
            diff = differing_pixels(ref, shot)
            if diff == 0:
                log("page %s equals its ImageMagick reference (AE 0)" % name)
                return
            problem = "%d pixels differ from the reference" % diff
        elif name == "Gray":
            diff = int(metric("AE", ref, shot, "-fuzz", "1%"))
            if diff == 0:
                log("page Gray: the JPEG is within 1% of libjpeg's pixels")
                return
            problem = "%d pixels differ by more than 1%% from libjpeg's" % diff
        else:
            p = pictures[0]
            a = crop(ref, p.x, p.y, p.w, p.h, os.path.join(work, "ref-crop-%s.png" % name))
            b = crop(shot, p.x, p.y, p.w, p.h, os.path.join(work, "shot-crop-%s.png" % name))
            psnr = metric("PSNR", a, b)
            limit = 35.0 if name == "Smooth" else 28.0
            if psnr >= limit:
                log("page %s: PSNR %.2f dB against ImageMagick (at least %.0f)" % (name, psnr, limit))
                outside = differing_pixels(crop(ref, 0, 0, PAGE_W, p.y, os.path.join(work, "ref-top.png")),
                                           crop(shot, 0, 0, PAGE_W, p.y, os.path.join(work, "shot-top.png")))
                if outside != 0:
                    failures.append("page %s: %d pixels above the picture changed" % (name, outside))
                return
            problem = "PSNR %.2f dB, below %.0f" % (psnr, limit)
        if time.time() > end:
            failures.append("page %s: %s" % (name, problem))
            return
        time.sleep(0.4)


if __name__ == "__main__":
    sys.exit(main())
