#!/usr/bin/python3
"""End-to-end run of keyframe motion in the real player program under Wine on an X display.

Builds a presentation with mkqdk whose one element starts just outside the page's left edge (a key
with placement flag 1 and no values) and moves on two keys to left 0.75, starts sandrel.exe on it and
grabs the element's row of the window again and again while the element moves. Checks:
  - the element's right edge (the last column of the element's row that is not background) never goes
    backwards from one grab to the next, and it took several positions on the way;
  - after the last key the window equals a reference drawn by ImageMagick exactly (absolute error
    count 0): the element stands exactly on its final key.

usage: animation_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, compare. Exits with
77 (skipped) when one is missing."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import DEADLINE, Player, arguments, differing_pixels, finish, log, make_qdk, rgb_values, wait_for  # noqa: E402

PAGE_W, PAGE_H = 320, 240
BACKGROUND = 0x203040
FILL = 0xE03020
# The element: 40 x 60 pixels at top 90; it moves from left -40 (flag 1: left = -width) to 240.
TOP, WIDTH, HEIGHT, FINAL_LEFT = 90, 40, 60, 240
MOTION_MS = 8000
TITLE = "E2E animation"

DESCRIPTION = """presentation
 title "%s"
 width %d
 height %d
 bgcolor 0x%06X
 start Slide
page Slide
element UNIV
 left 0.0
 top 0.375
 width 0.125
 height 0.25
 bgcolor 0x%06X
 key 0 flags 1
 key %d left 0.75
""" % (TITLE, PAGE_W, PAGE_H, BACKGROUND, FILL, MOTION_MS)


def row_right_edge(origin, y):
    """The last column of the window's row y that is not the background colour, -1 when the row is
    empty; one screen grab of that row only (fast enough for several samples a second)."""
    x0, y0 = origin
    r = subprocess.run(["import", "-window", "root", "-crop", "%dx1+%d+%d" % (PAGE_W, x0, y0 + y), "+repage",
                        "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True)
    edge = -1
    for x, colour in enumerate(rgb_values(r.stdout)):
        if colour != BACKGROUND:
            edge = x
    return edge


def reference(work):
    path = os.path.join(work, "ref-final.png")
    subprocess.run(["convert", "-size", "%dx%d" % (PAGE_W, PAGE_H), "xc:#%06X" % BACKGROUND, "+antialias",
                    "-stroke", "none", "-fill", "#%06X" % FILL, "-draw",
                    "rectangle %d,%d %d,%d" % (FINAL_LEFT, TOP, FINAL_LEFT + WIDTH - 1, TOP + HEIGHT - 1),
                    "-depth", "8", "PNG24:" + path], check=True)
    return path


def main():
    exe, mkqdk, work = arguments(__doc__, ("xdotool", "import", "convert", "compare"))
    failures = []
    qdk = make_qdk(mkqdk, work, "animation", DESCRIPTION)

    player = Player(exe, qdk, work, "animation")
    try:
        wid = player.window(TITLE)
        if wid is None:
            failures.append("the presentation window did not appear")
        else:
            row = TOP + HEIGHT // 2
            x, y, _, _ = player.geometry(wid)
            edges = []
            end = time.time() + MOTION_MS / 1000.0 + DEADLINE
            while time.time() < end:
                edge = row_right_edge((x, y), row)
                edges.append(edge)
                if edge == FINAL_LEFT + WIDTH - 1 and len(edges) > 1 and edges[-2] == edge:
                    break
            log("right edges seen:", " ".join(str(e) for e in edges))
            backwards = [(a, b) for a, b in zip(edges, edges[1:]) if b < a]
            if backwards:
                failures.append("the element went backwards: %r" % backwards)
            if len(set(e for e in edges if 0 <= e < FINAL_LEFT + WIDTH - 1)) < 3:
                failures.append("fewer than three positions were seen on the way: %r" % edges)
            ref = reference(work)
            wait_for(lambda: differing_pixels(ref, player.shot(wid, "final")) == 0)
            diff = differing_pixels(ref, os.path.join(work, "shot-animation-final.png"))
            if diff != 0:
                failures.append("after the last key the window differs from the reference in %d pixels" % diff)
            elif not backwards:
                log("the element moved forwards only and stands exactly on its final key (AE 0)")
    finally:
        player.stop()

    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
