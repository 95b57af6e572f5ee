#!/usr/bin/python3
"""End-to-end run of the real player program under Wine on an X display without a window manager.

Builds presentations with mkqdk, starts sandrel.exe on them, drives it with xdotool and captures the
screen with ImageMagick's import. Checks:
  - the pages (rectangles with graded borders at whole-pixel positions) equal references drawn by
    ImageMagick exactly (absolute error count 0);
  - a click on a linked element shows the linked page, and a click there leads back;
  - Escape ends the player, the closing dialog closes itself and the exit code is 0;
  - with the style flag 8 Escape does not end it;
  - a presentation that cannot be opened ends the player with a non-zero exit code after its error box;
  - a click on an element whose onLeftDown script calls ShowNextPage shows the next page;
  - SetRegData/GetRegData round trip in a script, and `reg query` shows the values under
    HKCU\\Software\\KRN\\Sandrel\\<title>;
  - a script error shows the error dialog 5000 ("Fehler 0 im Quillet:"); "Nein" stops the script.

usage: player_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, compare. Exits with
77 (skipped) when one is missing."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (DEADLINE, WINE, Player, arguments, click, differing_pixels, finish, key, log, make_qdk,  # noqa: E402
                        run, visible_windows, wait_for)

PAGE_W, PAGE_H = 320, 240
BACKGROUND = 0x203040


def border_colour(inner, outer, line, lines):
    """The colour of border line `line` of `lines` (type 0x100: no swapped sides)."""
    if lines <= 1:
        return inner
    f = line * 0x10000 // (lines - 1)
    colour = 0
    for b in range(4):
        d = (inner >> (8 * b)) & 0xFF
        e = (outer >> (8 * b)) & 0xFF
        colour |= ((d + ((f * (e - d)) >> 16)) & 0xFF) << (8 * b)
    return colour


class Box:
    """An element rectangle in pixels with its fill and border (n lines, inner and outer colour)."""

    def __init__(self, x, y, w, h, fill, lines=0, inner=0, outer=0, link=None):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.fill, self.lines, self.inner, self.outer, self.link = fill, lines, inner, outer, link

    def description(self):
        frac = lambda v, size: "%.6f" % (v / size)
        text = "element UNIV\n left %s\n top %s\n width %s\n height %s\n bgcolor 0x%06X\n" % (
            frac(self.x, PAGE_W), frac(self.y, PAGE_H), frac(self.w, PAGE_W), frac(self.h, PAGE_H), self.fill)
        if self.lines:
            text += " border 0x100 %s 0x%06X 0x%06X\n" % (frac(self.lines, PAGE_W), self.inner, self.outer)
        if self.link:
            text += " link %s\n" % self.link
        return text

    def draw_commands(self):
        """ImageMagick -draw commands: the fill, then the border sides top, right, bottom, left."""
        rect = lambda c, x0, y0, x1, y1: ["-fill", "#%06X" % c, "-draw", "rectangle %d,%d %d,%d" % (x0, y0, x1, y1)]
        left, top = self.x, self.y
        right, bottom = self.x + self.w - 1, self.y + self.h - 1
        cmds = rect(self.fill, left, top, right, bottom)
        n = self.lines
        for i in range(n):  # top
            cmds += rect(border_colour(self.inner, self.outer, i, n), left + i, top + i, right - i, top + i)
        for i in range(n):  # right
            cmds += rect(border_colour(self.inner, self.outer, i, n), right - i, top + i, right - i, bottom - i)
        for i in range(n):  # bottom
            cmds += rect(border_colour(self.inner, self.outer, i, n), left + i, bottom - i, right - i, bottom - i)
        for i in range(n):  # left
            cmds += rect(border_colour(self.inner, self.outer, i, n), left + i, top + i, left + i, bottom - i)
        return cmds


PAGES = {
    "One": [Box(80, 60, 160, 120, 0xE03020, 4, 0xF0F0F0, 0x101010, link="Two")],
    "Two": [Box(0, 0, 160, 120, 0x20A040, 2, 0xFFFF00, 0x0000FF, link="Three"),
            Box(120, 100, 180, 120, 0x3050C0)],
    "Three": [Box(40, 40, 240, 160, 0xF0C000, 8, 0x000000, 0xFFFFFF, link="One")],
}


def description(title, style=0):
    text = "presentation\n title \"%s\"\n width %d\n height %d\n bgcolor 0x%06X\n start One\n" % (
        title, PAGE_W, PAGE_H, BACKGROUND)
    if style:
        text += " style %d\n" % style
    for name, boxes in PAGES.items():
        text += "page %s\n" % name + "".join(b.description() for b in boxes)
    return text


def reference(work, name):
    path = os.path.join(work, "ref-%s.png" % name)
    cmd = ["convert", "-size", "%dx%d" % (PAGE_W, PAGE_H), "xc:#%06X" % BACKGROUND, "+antialias", "-stroke", "none"]
    for box in PAGES[name]:
        cmd += box.draw_commands()
    subprocess.run(cmd + ["-depth", "8", "PNG24:" + path], check=True)
    return path


def expect_page(player, wid, work, name, failures, timeout=DEADLINE):
    """Waits until the window shows the page exactly; records a failure otherwise."""
    ref = reference(work, name)
    end = time.time() + timeout
    diff = -1
    while time.time() < end:
        diff = differing_pixels(ref, player.shot(wid, name))
        if diff == 0:
            log("page %s: the window equals the reference (AE 0)" % name)
            return True
        time.sleep(0.4)
    failures.append("page %s differs from its reference in %d pixels" % (name, diff))
    return False


def main():
    exe, mkqdk, work = arguments(__doc__, ("xdotool", "import", "convert", "compare"))
    failures = []

    def build(name, text):
        return make_qdk(mkqdk, work, name, text)

    # 1. Pages, links, Escape and the closing dialog.
    qdk = build("pages", description("E2E pages"))
    player = Player(exe, qdk, work, "pages")
    try:
        wid = player.window("E2E pages")
        if wid is None:
            failures.append("the presentation window did not appear")
        else:
            _, _, w, h = player.geometry(wid)
            if (w, h) != (PAGE_W, PAGE_H):
                failures.append("window size %dx%d, expected %dx%d" % (w, h, PAGE_W, PAGE_H))
            if expect_page(player, wid, work, "One", failures):
                click(wid, 160, 120)
                if expect_page(player, wid, work, "Two", failures):
                    click(wid, 20, 20)
                    if expect_page(player, wid, work, "Three", failures):
                        click(wid, 160, 120)
                        expect_page(player, wid, work, "One", failures)
            key(wid, "Escape")
            if player.window("Sandrel") is None:
                failures.append("the closing dialog did not appear after Escape")
            code = player.wait(DEADLINE)
            if code is None:
                failures.append("the player did not end after the closing dialog's 10 seconds")
            elif code != 0:
                failures.append("exit code %d after Escape, expected 0" % code)
            else:
                log("Escape ended the player; the closing dialog closed itself; exit code 0")
    finally:
        player.stop()

    # 2. Style 8 keeps the show on Escape (0x40: no closing dialog).
    qdk = build("keep", description("E2E keep", style=0x48))
    player = Player(exe, qdk, work, "keep")
    try:
        wid = player.window("E2E keep")
        if wid is None:
            failures.append("the window of the Esc-keeping presentation did not appear")
        else:
            expect_page(player, wid, work, "One", failures)
            key(wid, "Escape")
            # The click after it is handled after the key: once its page shows, the key has been too.
            click(wid, 160, 120)
            if not expect_page(player, wid, work, "Two", failures) or player.proc.poll() is not None:
                failures.append("Escape ended a presentation whose style forbids it")
            else:
                log("Escape did not end the presentation with style flag 8")
    finally:
        player.stop()

    # 3. A presentation that cannot be opened: non-zero exit code (after its error box).
    missing = os.path.join(work, "missing.qdk")
    player = Player(exe, missing, work, "missing")
    try:
        box = player.window("Sandrel - Fehler")
        if box is not None:
            key(box, "Return")
        code = player.wait(DEADLINE)
        if code is None or code == 0:
            failures.append("a missing presentation gave exit code %s, expected non-zero" % code)
        else:
            log("a missing presentation ends the player with exit code %d" % code)
    finally:
        player.stop()

    def script_click(tag, title, script, success):
        """Page One's element runs `script` on a click in place of its link: page Two must follow."""
        text = description(title).replace(" link Two\n", " script onLeftDown \"%s\"\n" % script, 1)
        player = Player(exe, build(tag, text), work, tag)
        try:
            wid = player.window(title)
            if wid is None:
                failures.append("the window of the %s presentation did not appear" % tag)
            elif expect_page(player, wid, work, "One", failures):
                click(wid, 160, 120)
                if expect_page(player, wid, work, "Two", failures):
                    log(success)
        finally:
            player.stop()

    # 4. Scripts: page One's element has no link; its onLeftDown script calls ShowNextPage.
    script_click("script", "E2E script", "ShowNextPage", "an onLeftDown script with ShowNextPage showed the next page")

    # 5. Registry: the script stores a number and a text, reads the number back and switches the page
    # only when it came back; `reg query` shows both values under the presentation's key.
    script = ('SetRegData \\"Punkte\\", 42\\nSetRegData \\"Spieler\\", \\"Anna\\"\\n'
              'if GetRegData(\\"Punkte\\") == 42 then\\nShowNextPage\\nendif')
    script_click("registry", "E2E registry", script, "GetRegData read back the number SetRegData stored")
    query = run([WINE, "reg", "query", "HKCU\\Software\\KRN\\Sandrel\\E2E registry"])
    lines = [l.split() for l in query.stdout.splitlines()]
    if ["Spieler", "REG_SZ", "Anna"] not in lines:
        failures.append("reg query does not show the text value: %r" % query.stdout)
    elif not any(l[:2] == ["Punkte", "REG_BINARY"] and len(l) == 3 and len(l[2]) == 32 for l in lines):
        failures.append("reg query does not show a 16-byte binary value: %r" % query.stdout)
    else:
        log("reg query shows the string and the 16-byte binary value")

    # 6. A script error: the dialog 5000 appears; "Nein" (Tab from the default "Ja", then space) stops
    # the script, so no second dialog follows and the page stays.
    text = description("E2E error").replace(" link Two\n", " script onLeftDown \"unbekannt = 1\\nShowNextPage\"\n", 1)
    qdk = build("error", text)
    player = Player(exe, qdk, work, "error")
    try:
        wid = player.window("E2E error")
        if wid is None:
            failures.append("the window of the error presentation did not appear")
        elif expect_page(player, wid, work, "One", failures):
            click(wid, 160, 120)
            dialog = player.window("Fehler 0 im Quillet:")
            if dialog is None:
                failures.append("the script error dialog did not appear")
            else:
                run(["xdotool", "windowactivate", "--sync", dialog])
                run(["xdotool", "key", "--window", dialog, "Tab"])
                run(["xdotool", "key", "--window", dialog, "space"])
                # Once the dialog has gone the script has stopped or gone on; a moment more for a
                # further dialog (waiting longer can only let a fault pass, never fail a sound run).
                wait_for(lambda: not visible_windows("Fehler . im Quillet:"))
                time.sleep(1)
                again = visible_windows("Fehler . im Quillet:")
                if again:
                    failures.append("a further error dialog followed the answer Nein")
                elif expect_page(player, wid, work, "One", failures):
                    log("the script error dialog appeared; Nein stopped the script")
    finally:
        player.stop()

    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
