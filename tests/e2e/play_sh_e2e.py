#!/usr/bin/python3
"""scripts/play.sh as a user without a display runs it: a private Xvfb screen and Wine prefix (in the
work folder, so the tests' own prefix is left alone), a screenshot of the player's window.
Checks:
  - a presentation plays: exit code 0 and the screenshot shows its page's colour;
  - a truncated presentation: exit code 1 and the error box said so;
  - a script error: exit code 1 and the script error dialog said so;
  - a missing file exits 1, a wrong option 2.

usage: play_sh_e2e.py PLAYER_EXE MKQDK WORK_FOLDER
Needs WINEPREFIX's tools (wine64, Xvfb, xdotool, import, convert). Exits with 77 (skipped) when one
is missing."""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import arguments, finish, log, make_qdk, rgb_pixels  # noqa: E402

PLAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "play.sh")
PAGE = """presentation
 title "Play"
 width 200
 height 100
 bgcolor 0x203040
page One
element UNIV
 left 0.0
 top 0.0
 width 1.0
 height 1.0
 bgcolor 0x30C060
"""


def play(work, *args):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WINEPREFIX", None)
    env["SANDREL_BUILD"] = os.path.join(work, "build")
    r = subprocess.run(["bash", PLAY] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       env=env, timeout=240)
    return r.returncode, r.stdout


def main():
    exe, mkqdk, work = arguments(__doc__, ("Xvfb", "xdotool", "import", "convert"))
    failures = []
    folder = os.path.join(work, "build", "player")
    os.makedirs(folder, exist_ok=True)
    link = os.path.join(folder, "sandrel.exe")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.path.abspath(exe), link)

    good = make_qdk(mkqdk, work, "play", PAGE)
    shot = os.path.join(work, "play.png")
    # The screenshot is taken a given time after the player's first window: on a loaded machine the page
    # may not be drawn yet after a short time, so a longer time is tried before the check fails.
    for seconds in (5, 20, 60):
        if os.path.exists(shot):
            os.remove(shot)
        code, out = play(work, "--seconds", str(seconds), "--shot", shot, good)
        if code != 0 or not os.path.exists(shot):
            failures.append("a good presentation: exit code %d, output %r" % (code, out))
            break
        pixels = rgb_pixels(shot)
        if pixels.count(0x30C060) >= len(pixels) // 2:
            log("play.sh played the presentation and wrote its screenshot (after %d s)" % seconds)
            break
        log("after %d s the screenshot does not show the page's colour yet" % seconds)
    else:
        failures.append("the screenshot does not show the page's colour, even after 60 s")

    with open(good, "rb") as f:
        data = f.read()
    cut = os.path.join(work, "cut.qdk")
    with open(cut, "wb") as f:
        f.write(data[:len(data) // 2])
    code, out = play(work, "--seconds", "4", "--shot", os.path.join(work, "cut.png"), cut)
    if code != 1 or "error box" not in out:
        failures.append("a truncated presentation: exit code %d, output %r" % (code, out))
    else:
        log("play.sh reported the error box of a truncated presentation")

    # A script that fails when the page is shown: the script error dialog counts as an error box.
    broken = make_qdk(mkqdk, work, "broken", PAGE + ' script onConstruct "int n\\nn = 1 / 0"\n')
    code, out = play(work, "--seconds", "6", "--shot", os.path.join(work, "broken.png"), broken)
    if code != 1 or "script error dialog" not in out:
        failures.append("a script error: exit code %d, output %r" % (code, out))
    else:
        log("play.sh reported the script error dialog")

    for args, expected in ((["missing.qdk"], 1), (["--colour", good], 2), ([], 2)):
        code, out = play(work, *args)
        if code != expected:
            failures.append("play.sh %s: exit code %d, expected %d (%r)" % (" ".join(args), code, expected, out))
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
