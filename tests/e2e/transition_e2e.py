#!/usr/bin/python3
"""End-to-end run of page transitions in the real player program under Wine on an X display.

Builds a presentation with mkqdk of one-colour pages whose links switch pages by script with an
effect, starts sandrel.exe on it, clicks and captures the window again and again while each
transition runs. Checks:
  - fade (ANIM_FADE, slowest speed): the window shows in-between colours, each one the blend of the
    two pages' colours at some level (the engine's blend table), the same over the whole window, and
    then exactly the new page;
  - wipe downwards (ANIM_BLENDDOWN, slowest): every shot is the new colour down to one row and the
    old one below it, the boundary never moves up and takes several positions; then the new page;
  - cubes (ANIM_CUBES, slowest): every 24 x 24 cell of every shot is one of the two colours whole,
    some shot shows both; then the new page;
  - a script that waits for the transition (WaitAnimation after a fade) goes on when it has ended
    and switches to the last page.

usage: transition_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert. Exits with 77
(skipped) when one is missing."""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import DEADLINE, Player, arguments, click, finish, log, make_qdk, rgb_pixels as pixels  # noqa: E402

PAGE_W, PAGE_H = 320, 240
CELL = 24
TITLE = "E2E transitions"
COLOURS = {"One": 0xC02010, "Two": 0x10E040, "Three": 0x2030F0, "Four": 0xF0D020, "Five": 0x808080,
           "Six": 0x40C0C0}
LINKS = {
    "One": r'ShowPage \"Two\", ANIM_FADE, ANIM_SPEED_SLOWER',
    "Two": r'ShowPage \"Three\", ANIM_BLENDDOWN, ANIM_SPEED_SLOWER',
    "Three": r'ShowPage \"Four\", ANIM_CUBES, ANIM_SPEED_SLOWER',
}
# An event script (links run statements without waiting) that waits for its fade to end.
SCRIPTS = {"Four": r'ShowPage \"Five\", ANIM_FADE, ANIM_SPEED_FASTER\nWaitAnimation\nShowPage \"Six\"'}


def description():
    text = "presentation\n title \"%s\"\n width %d\n height %d\n bgcolor 0x000000\n start One\n" % (
        TITLE, PAGE_W, PAGE_H)
    for name, colour in COLOURS.items():
        text += "page %s\nelement UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x%06X\n" % (
            name, colour)
        if name in LINKS:
            text += ' link "%s"\n' % LINKS[name]
        if name in SCRIPTS:
            text += ' script onLeftDown "%s"\n' % SCRIPTS[name]
    return text


def blend(old, new, level):
    m = lambda a, b: (a * b + 255) >> 8  # noqa: E731
    out = 0
    for shift in (16, 8, 0):
        a, b = (old >> shift) & 0xFF, (new >> shift) & 0xFF
        out |= (m(level, a) + m(255 - level, b)) << shift
    return out


def wait_for_colour(player, wid, colour, name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if set(pixels(player.shot(wid, name))) == {colour}:
            return True
        time.sleep(0.3)
    return False


def watch(player, wid, name, seconds, final):
    """Shots while the transition runs, until the window shows `final` alone."""
    shots = []
    end = time.time() + seconds
    while time.time() < end:
        p = pixels(player.shot(wid, "%s-%d" % (name, len(shots))))
        shots.append(p)
        if set(p) == {final}:
            break
    return shots


def check_fade(shots, old, new, failures):
    levels = {blend(old, new, level): level for level in range(256)}
    seen = []
    for p in shots:
        strange = [c for c in set(p) if c not in levels]
        if strange:
            failures.append("fade: colour %06X is no blend of %06X and %06X" % (strange[0], old, new))
            return
        c = p[PAGE_H // 2 * PAGE_W + PAGE_W // 2]
        if c not in (old, new):
            seen.append(levels[c])
    log("fade levels seen:", " ".join(str(v) for v in seen))
    if len(set(seen)) < 2:
        failures.append("fade: fewer than two in-between levels were seen")
    if seen != sorted(seen, reverse=True):
        failures.append("fade: the levels did not fall steadily: %r" % seen)


def check_wipe(shots, old, new, failures):
    boundaries = []
    for p in shots:
        rows = [p[y * PAGE_W:(y + 1) * PAGE_W] for y in range(PAGE_H)]
        kinds = []
        for row in rows:
            s = set(row)
            if s == {new}:
                kinds.append("n")
            elif s == {old}:
                kinds.append("o")
            else:
                failures.append("wipe: a row mixes colours")
                return
        text = "".join(kinds)
        if "on" in text:
            failures.append("wipe: old content above new content")
            return
        boundaries.append(text.count("n"))
    log("wipe boundaries seen:", " ".join(str(b) for b in boundaries))
    if boundaries != sorted(boundaries):
        failures.append("wipe: the boundary moved up: %r" % boundaries)
    if len(set(b for b in boundaries if 0 < b < PAGE_H)) < 2:
        failures.append("wipe: fewer than two positions on the way: %r" % boundaries)


def check_cubes(shots, old, new, failures):
    mixed = 0
    counts = []
    for p in shots:
        new_cells = 0
        for cy in range(0, PAGE_H, CELL):
            for cx in range(0, PAGE_W, CELL):
                cell = set(p[y * PAGE_W + x] for y in range(cy, min(cy + CELL, PAGE_H))
                           for x in range(cx, min(cx + CELL, PAGE_W)))
                if len(cell) != 1 or not cell <= {old, new}:
                    failures.append("cubes: the cell at %d,%d is not one colour whole" % (cx, cy))
                    return
                new_cells += cell == {new}
        counts.append(new_cells)
        total = ((PAGE_W + CELL - 1) // CELL) * ((PAGE_H + CELL - 1) // CELL)
        mixed += 0 < new_cells < total
    log("cubes: new cells per shot:", " ".join(str(c) for c in counts))
    if mixed == 0:
        failures.append("cubes: no shot showed old and new cells together")
    if counts != sorted(counts):
        failures.append("cubes: cells went back to the old page: %r" % counts)


def main():
    exe, mkqdk, work = arguments(__doc__, ("xdotool", "import", "convert"))
    failures = []
    qdk = make_qdk(mkqdk, work, "transitions", description())

    player = Player(exe, qdk, work, "transitions")
    try:
        wid = player.window(TITLE)
        if wid is None:
            failures.append("the presentation window did not appear")
        elif not wait_for_colour(player, wid, COLOURS["One"], "start", DEADLINE):
            failures.append("the start page did not appear")
        else:
            steps = [("One", "Two", 16, check_fade), ("Two", "Three", 10, check_wipe),
                     ("Three", "Four", 10, check_cubes)]
            for old, new, seconds, check in steps:
                click(wid, PAGE_W // 2, PAGE_H // 2)
                shots = watch(player, wid, new, seconds, COLOURS[new])
                if set(shots[-1]) != {COLOURS[new]}:
                    failures.append("page %s did not appear whole after the transition" % new)
                check(shots, COLOURS[old], COLOURS[new], failures)
            click(wid, PAGE_W // 2, PAGE_H // 2)
            if wait_for_colour(player, wid, COLOURS["Six"], "six", DEADLINE):
                log("the script waiting for the fade went on and showed page Six")
            else:
                failures.append("the script waiting for the transition did not go on to page Six")
    finally:
        player.stop()

    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
