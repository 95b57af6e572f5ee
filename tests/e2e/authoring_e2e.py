#!/usr/bin/python3
"""End-to-end run of the authoring guide (docs/authoring.md) under Wine: every example of the guide is
built by mkqdk and played by the real player, which must show it without an error box or a script
error dialog; the steps below check what each example promises (colours at places of the page,
clicks on links, timers, motion, paging with the keys without an error on the last page).

usage: authoring_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen), WINEPREFIX, xdotool and ImageMagick. Exits with 77 (skipped) when one
is missing."""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import authoring_examples  # noqa: E402
import e2e_common as e2e  # noqa: E402

ERRORS = "^Sandrel - Fehler$|im Quillet"  # the error box and the script error dialog

# Per example: its window title, page size, and the steps: ("see", x, y, 0xRRGGBB) waits until the
# point (fractions of the page) shows the colour; ("ink", x0, y0, x1, y1, 0xRRGGBB, share) waits until
# at least that share of the rectangle's pixels stand out from the colour (text drawn on it);
# ("lines", x0, y0, x1, y1, 0xRRGGBB, n) waits until the pixels that stand out form n bands of rows
# (lines of text); ("click", x, y); ("key", name). Every example is also watched for error boxes and script error
# dialogs all along.
STEPS = {
    "first": ("My first show", 480, 360, [("see", 0.5, 0.5, 0xE03020), ("see", 0.1, 0.1, 0x203040)]),
    "settings": ("Settings", 400, 300, [("see", 0.65, 0.65, 0x0000C0), ("see", 0.5, 0.95, 0x808080),
                                        ("click", 0.65, 0.65), ("see", 0.25, 0.25, 0x00A000)]),
    "layers": ("Layers", 480, 360, [("see", 0.5, 0.02, 0x303030), ("see", 0.5, 0.3, 0x80B0F0),
                                    ("see", 0.5, 0.8, 0x30A030)]),
    "shapes": ("Shapes", 480, 360, [("see", 0.25, 0.25, 0x20A0A0), ("see", 0.75, 0.25, 0xE0A000),
                                    ("see", 0.3, 0.8, 0x8040C0)]),
    "links": ("Links", 480, 360, [("see", 0.5, 0.5, 0xD03020), ("click", 0.5, 0.5), ("see", 0.5, 0.5, 0x30B050),
                                  ("click", 0.5, 0.5), ("see", 0.5, 0.5, 0x3070E0), ("click", 0.5, 0.5),
                                  ("see", 0.5, 0.5, 0xD03020)]),
    "pictures": ("Pictures", 480, 360, [("see", 0.99, 0.99, 0x000000)]),
    "texts": ("Texts", 480, 360, [("see", 0.02, 0.02, 0xF4F0E6),
                                  ("ink", 0.05, 0.05, 0.95, 0.2, 0xF4F0E6, 0.03),
                                  # the plain text in Arial (Liberation Sans), on two lines
                                  ("ink", 0.05, 0.7, 0.95, 0.95, 0xF4F0E6, 0.02),
                                  ("lines", 0.05, 0.7, 0.95, 0.95, 0xF4F0E6, 2)]),
    "motion": ("Motion", 480, 360, [("see", 0.85, 0.06, 0xE03020)]),
    "timer": ("Timer", 480, 360, [("see", 0.5, 0.5, 0xE0A000)]),
    "keys": ("Keys", 480, 360, [("see", 0.5, 0.5, 0xD03020), ("key", "Left"), ("key", "p"),
                                ("see", 0.5, 0.5, 0xD03020), ("key", "Right"), ("see", 0.5, 0.5, 0x30B050),
                                ("key", "n"), ("see", 0.5, 0.5, 0x3070E0), ("key", "Right"), ("key", "n"),
                                ("see", 0.5, 0.5, 0x3070E0), ("key", "Left"), ("see", 0.5, 0.5, 0x30B050),
                                ("key", "Home"), ("see", 0.5, 0.5, 0xD03020)]),
    "numbers": ("Numbers", 480, 360, [("see", 0.5, 0.5, 0xFF8000)]),
}
SEE_TIMEOUT = e2e.DEADLINE


def colour_at(player, wid, x, y, tag):
    path = player.shot(wid, tag)
    r = e2e.run(["convert", path, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"])
    try:
        return int(r.stdout.strip()[:6], 16)
    except ValueError:
        return -1


def ink(player, wid, box, colour, w, h, tag):
    """Per row of the rectangle, whether each pixel differs from the colour by more than a quarter."""
    x0, y0, x1, y1 = box
    width = int((x1 - x0) * w)
    shot = e2e.crop(player.shot(wid, tag), int(x0 * w), int(y0 * h), width, int((y1 - y0) * h),
                    os.path.join(player.work, "ink-%s.png" % tag))
    pixels = [any(abs((p >> s & 0xFF) - (colour >> s & 0xFF)) > 64 for s in (0, 8, 16)) for p in e2e.rgb_pixels(shot)]
    return [pixels[i:i + width] for i in range(0, len(pixels), width)]


def ink_share(rows):
    return sum(sum(row) for row in rows) / max(1, sum(len(row) for row in rows))


def ink_bands(rows):
    """The number of runs of rows that hold ink."""
    marked = [any(row) for row in rows]
    return sum(1 for i, m in enumerate(marked) if m and (i == 0 or not marked[i - 1]))


def play(exe, qdk, work, name, failures):
    title, w, h, steps = STEPS[name]
    player = e2e.Player(exe, qdk, work, name)
    try:
        # A presentation with a window colour has a background window of the same title as well, which
        # may show before the presentation's own window: wait for the window of the page's size.
        wid = player.window(title, size=(w, h))
        if wid is None:
            failures.append("%s: the window %r of %d x %d pixels did not appear" % (name, title, w, h))
            return
        for n, step in enumerate(steps):
            if step[0] == "click":
                e2e.click(wid, int(step[1] * w), int(step[2] * h))
            elif step[0] == "key":
                e2e.key(wid, step[1])
                time.sleep(0.5)
            elif step[0] in ("ink", "lines"):
                measure = ink_share if step[0] == "ink" else ink_bands
                holds = (lambda v: v >= step[6]) if step[0] == "ink" else (lambda v: v == step[6])
                end, value = time.time() + SEE_TIMEOUT, None
                while time.time() < end:
                    value = measure(ink(player, wid, step[1:5], step[5], w, h, "%s-%d" % (name, n)))
                    if holds(value):
                        break
                    time.sleep(0.3)
                if not holds(value):
                    failures.append("%s step %d: %s of %s against 0x%06X is %s, expected %s" %
                                    (name, n, step[0], step[1:5], step[5], value, step[6]))
                    return
            else:
                x, y, want = int(step[1] * w), int(step[2] * h), step[3]
                end, got = time.time() + SEE_TIMEOUT, -1
                while time.time() < end:
                    got = colour_at(player, wid, x, y, "%s-%d" % (name, n))
                    if got == want:
                        break
                    time.sleep(0.3)
                if got != want:
                    failures.append("%s step %d: (%d, %d) shows 0x%06X, expected 0x%06X" % (name, n, x, y, got, want))
                    return
            if e2e.visible_windows(ERRORS):
                failures.append("%s step %d: an error box or script error dialog is open" % (name, n))
                return
        e2e.log("%s: played as the guide says" % name)
    finally:
        player.stop()


def main():
    exe, mkqdk, work = e2e.arguments(__doc__, ("xdotool", "import", "convert"))
    authoring_examples.prepare(work)
    failures = []
    for name, text in authoring_examples.examples():
        if name not in STEPS:
            failures.append("%s: an example of the guide without steps here" % name)
            continue
        r, qdk = authoring_examples.build(mkqdk, work, name, text)
        if r.returncode != 0:
            failures.append("%s: mkqdk: %s" % (name, r.stderr.strip()))
            continue
        play(exe, qdk, work, name, failures)
    return e2e.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
