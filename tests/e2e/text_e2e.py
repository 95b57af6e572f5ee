#!/usr/bin/python3
"""End-to-end run of the real player on text pages under Wine on an X display.

Builds presentations with mkqdk whose TEXT elements use the DejaVu Sans font embedded in the
presentation file (so the player registers it from there), starts sandrel.exe on them and captures
the window with ImageMagick's import. Checks:
  - the ink of every text lies inside its element's inner rectangle (the element less its margins);
  - left, centred and right alignment of the same text agree within 1 pixel (the centred text's
    offset is the mean of the left and right ones; the right-aligned text ends at the inner right edge);
  - the shadow is the text shifted by the shadow offsets (ink boxes within 1 pixel, coverage close).

usage: text_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, python3-pil and
fonts-dejavu-core. Exits with 77 (skipped) when one is missing."""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import DEADLINE, SKIP, Player, arguments, finish, log, make_qdk  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
PAGE_W, PAGE_H = 320, 240
TEXT = "Hello"


def pixels(size, fraction):
    """A 16.16 fraction of a size in pixels, as the engine computes it."""
    return (fraction * size + 0x8000) >> 16


class Text:
    """A TEXT element: rectangle and margins as 16.16 fractions, alignment word, optional shadow."""

    def __init__(self, x, y, w, h, align, margins=(0x800, 0x400, 0x800, 0x400), shadow=None):
        self.x, self.y, self.w, self.h, self.align, self.margins, self.shadow = x, y, w, h, align, margins, shadow

    def description(self):
        left, top, right, bottom = self.margins
        text = ("element TEXT\n left 0x%X\n top 0x%X\n width 0x%X\n height 0x%X\n" % (self.x, self.y, self.w, self.h) +
                " texts 22 \"%s\"\n textfont 20 \"DejaVu Sans\"\n dword 11 0\n dword 13 0x%X\n" % (TEXT, self.align) +
                " dword 15 0x%X\n dword 16 0x%X\n dword 20 0x%X\n dword 21 0x%X\n" % (left, top, right, bottom))
        if self.shadow:
            colour, sx, sy = self.shadow
            text += " dword 17 0x%X\n dword 18 0x%X\n dword 19 0x%X\n" % (colour, sx, sy)
        return text

    def inner(self):
        """The inner rectangle in window pixels: left, top, right, bottom (exclusive)."""
        x, y = pixels(PAGE_W, self.x), pixels(PAGE_H, self.y)
        w, h = pixels(PAGE_W, self.w), pixels(PAGE_H, self.h)
        left, top, right, bottom = self.margins
        return (x + pixels(PAGE_W, left), y + pixels(PAGE_H, top), x + w - pixels(PAGE_W, right),
                y + h - pixels(PAGE_H, bottom))


def description(title, elements):
    return ("presentation\n title \"%s\"\n width %d\n height %d\n bgcolor 0xFFFFFF\n start One\n" % (title, PAGE_W, PAGE_H) +
            "embed DejaVuSans.ttf \"%s\"\npage One\n" % FONT + "".join(e.description() for e in elements))


def stable_shot(player, wid, timeout=DEADLINE):
    """A capture taken once two in a row agree and show ink (the page is drawn)."""
    from PIL import Image
    end = time.time() + timeout
    last = None
    while time.time() < end:
        time.sleep(0.5)
        image = Image.open(player.shot(wid, "page")).convert("RGB")
        data = image.tobytes()
        if last is not None and data == last and any(b < 200 for b in data):
            return image
        last = data
    return None


def ink_box(image, box, test):
    """The bounding box (left, top, right, bottom exclusive) of the pixels in `box` passing `test`."""
    px = image.load()
    found = None
    l, t, r, b = box
    for y in range(max(t, 0), min(b, image.height)):
        for x in range(max(l, 0), min(r, image.width)):
            if test(px[x, y]):
                found = (x, y, x + 1, y + 1) if found is None else (
                    min(found[0], x), min(found[1], y), max(found[2], x + 1), max(found[3], y + 1))
    return found


def dark(p):
    return min(p) < 200 and not (p[0] > 200 and p[1] < 200)


def red(p):
    return p[0] > 200 and p[1] < 200


def show(exe, mkqdk, work, tag, elements):
    qdk = make_qdk(mkqdk, work, tag, description("E2E %s" % tag, elements))
    player = Player(exe, qdk, work, tag)
    try:
        wid = player.window("E2E %s" % tag)
        return None if wid is None else stable_shot(player, wid)
    finally:
        player.stop()


def main():
    exe, mkqdk, work = arguments(__doc__, ("xdotool", "import", "convert"))
    try:
        import PIL  # noqa: F401
    except ImportError:
        log("skipped: python3-pil is missing")
        return SKIP
    if not os.path.exists(FONT):
        log("skipped: fonts-dejavu-core is missing")
        return SKIP
    failures = []

    # 1. Alignment: the same text left (1), centred (4) and right (2) in equal elements.
    elements = [Text(0x2000, 0x1000 + i * 0x4000, 0xC000, 0x3000, align) for i, align in enumerate((1, 4, 2))]
    image = show(exe, mkqdk, work, "align", elements)
    if image is None:
        failures.append("the alignment page was not shown")
    else:
        boxes = []
        for element, name in zip(elements, ("left", "centre", "right")):
            inner = element.inner()
            element_box = (pixels(PAGE_W, element.x), pixels(PAGE_H, element.y),
                           pixels(PAGE_W, element.x) + pixels(PAGE_W, element.w),
                           pixels(PAGE_H, element.y) + pixels(PAGE_H, element.h))
            ink = ink_box(image, element_box, dark)
            if ink is None:
                failures.append("%s: no ink" % name)
                continue
            if ink[0] < inner[0] or ink[1] < inner[1] or ink[2] > inner[2] or ink[3] > inner[3]:
                failures.append("%s: ink %s outside the inner rectangle %s" % (name, ink, inner))
            boxes.append((ink[0] - inner[0], ink[2] - ink[0], inner[2] - ink[2]))
            log("%s: ink %s inside %s" % (name, ink, inner))
        if len(boxes) == 3:
            (left, wl, _), (centre, wc, _), (right, wr, gap) = boxes
            if max(wl, wc, wr) - min(wl, wc, wr) > 1:
                failures.append("ink widths differ: %d %d %d" % (wl, wc, wr))
            if abs(2 * centre - left - right) > 2:
                failures.append("centred offset %d is not the mean of %d and %d within 1 pixel" % (centre, left, right))
            if left > 3 or gap > 4:
                failures.append("left offset %d or right gap %d larger than a side bearing" % (left, gap))
            log("alignment: offsets left %d, centre %d, right %d; right gap %d" % (left, centre, right, gap))

    # 2. The shadow (red, 10 pixels right and 45 down) is the text shifted.
    shadowed = Text(0x2000, 0x1000, 0xC000, 0xA000, 1, shadow=(0xFF0000, 0x800, 0x3000))
    image = show(exe, mkqdk, work, "shadow", [shadowed])
    if image is None:
        failures.append("the shadow page was not shown")
    else:
        whole = (0, 0, image.width, image.height)
        text, shade = ink_box(image, whole, dark), ink_box(image, whole, red)
        if text is None or shade is None:
            failures.append("shadow page: text %s, shadow %s" % (text, shade))
        else:
            dx, dy = shade[0] - text[0], shade[1] - text[1]
            if abs(dx - 10) > 1 or abs(dy - 45) > 1 or abs((shade[2] - shade[0]) - (text[2] - text[0])) > 1:
                failures.append("shadow box %s is not the text box %s shifted by (10, 45)" % (shade, text))
            inner = shadowed.inner()
            if text[0] < inner[0] or text[2] > inner[2] or shade[3] > inner[3] + 45:
                failures.append("text ink %s outside the inner rectangle %s" % (text, inner))
            px = image.load()
            total, count = 0, 0
            for y in range(text[1], text[3]):
                for x in range(text[0], text[2]):
                    coverage_text = 255 - min(px[x, y])
                    coverage_shadow = 255 - px[x + dx, y + dy][1]
                    total += abs(coverage_text - coverage_shadow)
                    count += 1
            mean = total / max(count, 1)
            if mean > 12:
                failures.append("shadow coverage differs from the text's by %.1f levels on average" % mean)
            log("shadow: text %s, shadow %s, shift (%d, %d), mean coverage difference %.1f" % (text, shade, dx, dy, mean))

    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
