#!/usr/bin/python3
"""End-to-end run of the control's clip, DSEA and scrolling-text elements under Wine: the control
sandrel.ocx in the test container program shows a page with

  - a Windows metafile and an enhanced metafile written by LibreOffice (soffice --convert-to wmf|emf
    from one drawing), each played into a rectangle of the size of LibreOffice's own PNG of the same
    drawing: the mean absolute difference of the pixels is below 8 levels;
  - bitmaps written by ImageMagick (24 bits; an 8-bit palette behind the 12-byte core header) in DSEA
    elements of their own size: equal to ImageMagick's pixels;
  - a scrolling text (DejaVu Sans embedded in the presentation) that starts by itself and runs to
    the left: its ink moves left between screenshots, and the rest of the page stays as it was.

usage: metafile_dsea_e2e.py OCX CONTAINER_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, soffice (with its
drawing filters) and fonts-dejavu-core. Exits with 77 (skipped) when one is missing."""
import os
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import SKIP, arguments, finish, log, make_qdk, run, wait_for, window_geometry  # noqa: E402
from pictures_e2e import container_program, container_window, screen_grabber  # noqa: E402

PAGE_W, PAGE_H = 480, 360
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# Whole millimetres: LibreOffice's metafiles give their reference device in whole millimetres, and
# the system maps the picture's frame through them.
SVG = """<svg xmlns='http://www.w3.org/2000/svg' width='60mm' height='30mm' viewBox='0 0 200 100'>
<rect x='0' y='0' width='200' height='100' fill='#f0e8d0'/>
<rect x='10' y='10' width='80' height='60' fill='#c02020'/>
<ellipse cx='150' cy='50' rx='40' ry='30' fill='#2040c0'/>
<rect x='20' y='80' width='160' height='12' fill='#208040'/>
</svg>
"""
WMF_AT = (20, 20)
EMF_AT = (20, 160)
BITMAPS = [("rose24.bmp", "BMP3", "-type TrueColor", 260, 20), ("rose_core.bmp", "BMP2",
                                                                  "-type Palette -compress none", 260, 80)]
SCROLL = (0, 300, 480, 40)
MAD_LIMIT = 8.0
SEARCH = 2  # pixels around the element's place
MARGIN = 10  # pixels of LibreOffice's PNG left of and above its metafile's frame
KEEP = 2  # edge pixels not compared


def fraction(value, size):
    return "%.6f" % (value / size)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def libreoffice(work):
    """drawing.wmf, drawing.emf and drawing.png made by LibreOffice; False when it cannot make them."""
    with open(os.path.join(work, "drawing.svg"), "w") as f:
        f.write(SVG)
    env = dict(os.environ, HOME=os.path.join(work, "lo-home"))
    for extension in ("wmf", "emf", "png"):
        # A LibreOffice still ending hands a new start's conversion to itself and drops it, while the
        # new start reports success: a conversion that wrote nothing is tried again.
        for _ in range(3):
            # On a loaded machine a conversion may take minutes: a generous deadline, after which the
            # whole LibreOffice process group is killed (`timeout` signals the group).
            subprocess.run(["timeout", "-k", "10", "600", "soffice", "--headless", "--convert-to", extension,
                            "drawing.svg"], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if os.path.exists(os.path.join(work, "drawing." + extension)):
                break
        else:
            return False
    return True


def frame_pixels(emf_path):
    """The pixel size of an enhanced metafile's frame on its reference device, as the system maps the
    frame onto the rectangle it plays into: frame (0.01 mm) * device pixels / (device mm * 100)."""
    with open(emf_path, "rb") as f:
        header = f.read(88)
    left, top, right, bottom = struct.unpack_from("<4i", header, 24)
    device = struct.unpack_from("<2i", header, 72)
    millimetres = struct.unpack_from("<2i", header, 80)
    return (round((right - left) * device[0] / (millimetres[0] * 100)),
            round((bottom - top) * device[1] / (millimetres[1] * 100)))


def description(size):
    w, h = size
    lines = ["presentation", 'title "Clips"', "width %d" % PAGE_W, "height %d" % PAGE_H, "start Clips",
             "embed DejaVuSans.ttf DejaVuSans.ttf", "", "page Clips", "element UNIV", "left 0.0", "top 0.0",
             "width 1.0", "height 1.0", "bgcolor 0xFFFFFF"]

    def element(tag, x, y, ew, eh):
        lines.extend(["element " + tag, "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
                      "width " + fraction(ew, PAGE_W), "height " + fraction(eh, PAGE_H)])

    element("CLIP", WMF_AT[0], WMF_AT[1], w, h)
    lines.append("metafile drawing.wmf")
    element("CLIP", EMF_AT[0], EMF_AT[1], w, h)
    lines.append("metafile drawing.emf")
    for name, _, _, x, y in BITMAPS:
        element("DSEA", x, y, 64, 40)
        lines.append("bitmap " + name)
    element("SCRO", *SCROLL)
    lines.extend(['scrolltext "Sandrel: a scrolling text in the control"', 'scrollfont 20 "DejaVu Sans"',
                  "speed 16", "scrollflags 3", "bgcolor 0xFFFFFF"])
    return "\n".join(lines) + "\n"


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert", "identify", "soffice"])
    if not os.path.exists(FONT):
        log("skipped: fonts-dejavu-core is missing")
        return SKIP
    container, mkqdk = programs.split(",")
    if not libreoffice(work):
        log("skipped: soffice cannot convert drawings (libreoffice-draw-nogui missing)")
        return SKIP
    return check(ocx, container, mkqdk, work)


def rgb_bytes(path):
    return subprocess.run(["convert", path, "-background", "white", "-flatten", "-depth", "8", "rgb:-"],
                          stdout=subprocess.PIPE, check=True).stdout


def pixels(path):
    """A picture's RGB pixels as a numpy array (rows, columns, 3) of signed integers."""
    import numpy
    r = run(["identify", "-format", "%w %h", path])
    w, h = map(int, r.stdout.split())
    return numpy.frombuffer(rgb_bytes(path), dtype=numpy.uint8).reshape(h, w, 3).astype(numpy.int32)


def aligned_mad(shot_path, reference_path, size):
    """The least mean absolute difference (levels) between the element's inside, in a screenshot
    taken SEARCH pixels around it, and LibreOffice's PNG, over the places within SEARCH pixels of
    the element's (the control's border and the view's scale) and the PNG's margins up to MARGIN
    pixels (LibreOffice's frame leaves them out). The edges of KEEP pixels are not compared."""
    shot, reference = pixels(shot_path), pixels(reference_path)
    w, h = size[0] - 2 * KEEP, size[1] - 2 * KEEP
    best, where = float("inf"), None
    for dy in range(-SEARCH, SEARCH + 1):
        for dx in range(-SEARCH, SEARCH + 1):
            part = shot[SEARCH + dy + KEEP:SEARCH + dy + KEEP + h, SEARCH + dx + KEEP:SEARCH + dx + KEEP + w]
            for oy in range(0, MARGIN + 1):
                for ox in range(0, MARGIN + 1):
                    ref = reference[oy + KEEP:oy + KEEP + h, ox + KEEP:ox + KEEP + w]
                    if ref.shape != part.shape:
                        continue
                    mad = float(abs(part - ref).mean())
                    if mad < best:
                        best, where = mad, (dx, dy, ox, oy)
    return best, where


def best_place(grab, name, reference, x, y, w, h, measure):
    """The least value of `measure` over places within two pixels of (x, y) (the control's border and
    the view's scale may move the page by a pixel), and the offset where it was found."""
    least, where = None, None
    for dy in (0, 1, -1, 2, -2):
        for dx in (0, 1, -1, 2, -2):
            value = measure(grab(name, x + dx, y + dy, w, h), reference)
            if least is None or value < least:
                least, where = value, (dx, dy)
            if least == 0:
                return least, where
    return least, where


def leftward_shift(before, after):
    """The shift (pixels, 0-300) by which `after` best matches `before` moved left, and the mean
    difference there; (0, inf) when the strip shows no ink."""
    if (before.sum(axis=2) < 300).sum() == 0:
        return 0, float("inf")
    best = (0, float("inf"))
    width = before.shape[1]
    for shift in range(0, 301):
        if width - shift < 100:
            break
        mad = float(abs(after[:, :width - shift] - before[:, shift:]).mean())
        if mad < best[1]:
            best = (shift, mad)
    return best[0], round(best[1], 2)


def check(ocx, container, mkqdk, work):
    failures = []
    shutil.copy(FONT, work)
    # LibreOffice's frame covers the drawing less a margin, and the system maps the frame onto the
    # element: played into a rectangle of the frame's pixel size, the drawing lies at its own scale
    # (LibreOffice's PNG's) and the element shows the part of it that the frame covers.
    size = frame_pixels(os.path.join(work, "drawing.emf"))
    reference = os.path.join(work, "drawing.png")
    for name, form, options, _, _ in BITMAPS:
        subprocess.run(["convert", "rose:", "-crop", "64x40+0+0", "+repage"] + options.split() +
                       [form + ":" + os.path.join(work, name)], check=True)
        subprocess.run(["convert", os.path.join(work, name), "-depth", "8",
                        "PNG24:" + os.path.join(work, "ref-" + name + ".png")], check=True)
    make_qdk(mkqdk, work, "clips", description(size))
    program = container_program(work, "container", [container, "--ocx", windows_path(ocx), "--file", "clips.qdk",
                                                    "--page", windows_path(os.path.join(work, "page.html")),
                                                    "--container", "480x360"])
    try:
        wid = container_window()
        if wid is None:
            return finish(["the container's window did not appear (log %s)" % program.path])
        run(["xdotool", "mousemove", "0", "0"])
        grab = screen_grabber(work, list(window_geometry(wid)[:2]))
        # The ticker: consecutive screenshots of its strip match each other shifted to the left (taken
        # until a pair does: the page may still be coming up on a loaded machine).
        strips, shifts = [], []

        def scrolled():
            strips.append(pixels(grab("scroll-%d" % (len(strips) % 4), SCROLL[0] + 4, SCROLL[1] + 4,
                                      SCROLL[2] - 8, SCROLL[3] - 8)))
            if len(strips) > 1:
                shifts.append(leftward_shift(strips[-2], strips[-1]))
                if shifts[-1][0] >= 2 and shifts[-1][1] < 2.0:
                    return True
            time.sleep(0.3)
            return False

        moved = wait_for(scrolled)
        log("scrolling text: leftward shifts between screenshots (pixels, mean difference): %s" % shifts[-6:])
        if not moved:
            failures.append("the scrolling text did not move left: %s" % shifts[-6:])
        for tag, (x, y) in (("wmf", WMF_AT), ("emf", EMF_AT)):
            found = []

            def drawn():
                found[:] = aligned_mad(grab("clip-" + tag, x - SEARCH, y - SEARCH, size[0] + 2 * SEARCH,
                                            size[1] + 2 * SEARCH), reference, size)
                return found[0] < MAD_LIMIT

            wait_for(drawn)
            mad, where = found
            log("%s: mean absolute difference %.2f against LibreOffice's PNG (offset %s)" % (tag, mad, where))
            if not mad < MAD_LIMIT:
                failures.append("the %s differs from LibreOffice's PNG by %.2f on average" % (tag, mad))
        for name, _, _, x, y in BITMAPS:
            bad, where = best_place(grab, "dsea-" + name, os.path.join(work, "ref-" + name + ".png"), x, y, 64, 40,
                                    lambda a, b: sum(1 for p, q in zip(rgb_bytes(a), rgb_bytes(b)) if p != q))
            log("%s: %d bytes differ from ImageMagick's pixels (at %+d,%+d)" % (name, bad, *where))
            if bad != 0:
                failures.append("the DSEA bitmap %s differs from ImageMagick's pixels" % name)

        # The rest of the page stays: the metafile is drawn the same after the text's frames.
        mad, _ = aligned_mad(grab("clip-wmf-later", WMF_AT[0] - SEARCH, WMF_AT[1] - SEARCH, size[0] + 2 * SEARCH,
                                  size[1] + 2 * SEARCH), reference, size)
        if not mad < MAD_LIMIT:
            failures.append("the metafile changed while the text scrolled (%.2f)" % mad)
    finally:
        program.stop()
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
