#!/usr/bin/python3
"""End-to-end run of scripted presentations in the real player program under Wine (Xvfb, no window
manager). The presentation is built with mkqdk; the player is driven with xdotool and watched with
ImageMagick's import. Checks:
  - the presentation element's onConstruct runs before the first page's: page One's element takes
    its colour from a variable the presentation's script declared (without it, an error dialog);
  - onTimer scripts advance the pages by themselves (One -> Two -> Three) with ShowNextPage;
  - the presentation's onKeyDown script reacts to keys: "p" shows the first page again (whose timer
    then runs anew), "n" the next page;
  - a script reads computed properties: the presentation's page count decides the last page's colour.

usage: script_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY, WINEPREFIX, xdotool, import and convert. Exits with 77 (skipped) when one is missing."""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_common as e2e  # noqa: E402  (the player, window and key helpers)

W, H = 320, 240
COLOURS = {"One": 0x00C000, "Two": 0x2040E0, "Three": 0xE0A000}
# Each page's timer: long enough that the screenshots see a page shown by a key before its timer moves
# on, even on a loaded machine.
TIMER_MS = 5000


def description():
    """The scripted presentation; also the demo's (with larger pages)."""
    return (
        "presentation\n title \"E2E Skript\"\n width %d\n height %d\n bgcolor 0x000000\n start One\n"
        " script onConstruct \"int farbe\\nfarbe = %d\"\n"
        " script onKeyDown \"int taste\\ntaste = GetLastKey()\\n"
        "if taste == 80 then\\nShowFirstPage\\nendif\\nif taste == 78 then\\nShowNextPage\\nendif\"\n"
        "page One\n"
        "element UNIV\n title Uhr1\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x808080\n"
        "  script onConstruct \"this.bgcolor = farbe\\nthis.settimer %d, 0\"\n"
        "  script onTimer \"ShowNextPage\"\n"
        "page Two\n"
        "element UNIV\n title Uhr2\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x%06X\n"
        "  script onConstruct \"this.settimer %d, 0\"\n"
        "  script onTimer \"ShowNextPage\"\n"
        "page Three\n"
        "element UNIV\n title Ende\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x808080\n"
        "  script onConstruct \"if main.count == 3 then\\nthis.bgcolor = %d\\nendif\"\n"
    ) % (W, H, COLOURS["One"], TIMER_MS, COLOURS["Two"], TIMER_MS, COLOURS["Three"])


def centre_colour(player, wid, tag):
    path = player.shot(wid, tag)
    r = e2e.run(["convert", path, "-format", "%%[hex:p{%d,%d}]" % (W // 2, H // 2), "info:"])
    try:
        return int(r.stdout.strip()[:6], 16)
    except ValueError:
        return -1


def wait_for(player, wid, page, timeout):
    """Polls the window until its centre shows the page's colour; the seconds it took, or None."""
    start = time.time()
    while time.time() - start < timeout:
        if centre_colour(player, wid, page) == COLOURS[page]:
            return time.time() - start
        time.sleep(0.2)
    return None


def main():
    exe, mkqdk, work = e2e.arguments(__doc__, ("xdotool", "import", "convert"))
    failures = []
    qdk = e2e.make_qdk(mkqdk, work, "script", description())

    player = e2e.Player(exe, qdk, work, "script")
    try:
        wid = player.window("E2E Skript")
        if wid is None:
            failures.append("the presentation window did not appear")
        else:
            # onConstruct of the presentation, then the timers: One, Two, Three by themselves.
            if wait_for(player, wid, "One", e2e.DEADLINE) is None:
                failures.append("page One did not show the colour of the presentation's onConstruct")
            else:
                e2e.log("page One shows the colour set by the presentation's onConstruct")
            for page in ("Two", "Three"):
                took = wait_for(player, wid, page, e2e.DEADLINE)
                if took is None:
                    failures.append("the timer did not show page %s" % page)
                else:
                    e2e.log("the onTimer script showed page %s" % page)
            if e2e.visible_windows("Quillet"):
                failures.append("a script error dialog is open")
            # Keys: "p" goes back to the first page, whose timer then runs again.
            e2e.key(wid, "p")
            if wait_for(player, wid, "One", e2e.DEADLINE) is None:
                failures.append("the key P did not show the first page")
            else:
                e2e.log("the onKeyDown script showed the first page on P")
                e2e.key(wid, "n")
                if wait_for(player, wid, "Two", e2e.DEADLINE) is None:
                    failures.append("the key N did not show the next page")
                else:
                    e2e.log("the onKeyDown script showed the next page on N")
                if wait_for(player, wid, "Three", e2e.DEADLINE) is None:
                    failures.append("after the keys the timer did not go on to page Three")
                else:
                    e2e.log("the timers go on after the keys")
    finally:
        player.stop()

    return e2e.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
