#!/usr/bin/python3
"""End-to-end run of the control's movie element under Wine: the control sandrel.ocx in the test
container program shows a page with a movie element that starts by itself, with an ffmpeg-made clip
whose two halves change places halfway (red left and blue right, then blue left and red right; six
seconds, with sound where the format takes it):

  - an MPEG-1 system stream embedded in the element and played by the media engine, which shows its
    pictures through DirectDraw (the test prefix has Wine's GDI renderer for it);
  - the same stream with DirectDraw failing (Wine's ddraw.dll disabled): the media engine shows it
    through GDI;
  - a Video 1 AVI linked by name and played by the system's video window (Wine's own msvfw32 and AVI
    player).

  - while it plays, the element's rectangle on the screen shows the clip's first two colours and then
    the swapped ones (within the colour conversion's levels), so the pictures after the first reach the
    screen, and the page around it stays white;
  - at the end the element's onPlayEnd script (event 14) runs: it shows the page "Ende", whose green
    background then fills the control;
  - the media engine names each display it makes in the debugger output ("display: ddraw" for a
    DirectDraw off-screen surface, "display: bitblit" for GDI): the run used the expected one only.

usage: movie_e2e.py OCX CONTAINER_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert and ffmpeg.
Exits with 77 (skipped) when one is missing."""
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import DEADLINE, arguments, finish, log, make_qdk, window_geometry  # noqa: E402
from pictures_e2e import container_program, container_window, fraction, pixel_grabber, windows_path  # noqa: E402

PAGE_W, PAGE_H = 480, 360
MOVIE = (80, 60, 320, 240)  # x, y, w, h: the clip's 160 x 120 shown twice as large
SECONDS = 6  # each half long enough for a loaded machine's screenshots to catch it
GREEN = 0x00FF00
RED, BLUE = 0xFF0000, 0x0000FF
HALVES = [("first", RED, BLUE), ("swapped", BLUE, RED)]  # the clip's colours, left and right


def description(movie):
    x, y, w, h = MOVIE
    return "\n".join([
        "presentation", 'title "Film"', "width %d" % PAGE_W, "height %d" % PAGE_H, "start Film", "",
        "page Film", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0xFFFFFF",
        "element MOVI", "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
        "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H),
    ] + movie + ['script 14 "ShowPage \\"Ende\\""', "",
        "page Ende", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0x%06X" % GREEN,
    ]) + "\n"


def near(pixel, colour, tolerance):
    return all(abs(((pixel >> s) & 0xFF) - ((colour >> s) & 0xFF)) <= tolerance for s in (0, 8, 16))


# The cases: the clip's file, ffmpeg's encoding options for it, the element's properties, what Wine is
# told beside the test's own settings, and the display the media engine is to name (None: the system's
# video window plays, the media engine none).
MPEG = ["-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"]
EMBEDDED = ["data 11 movie.mpg", "dword 22 0x5", "dword 23 0"]
DEBUG_OUTPUT = "-all,warn+debugstr"  # OutputDebugStringA's lines in the container's log
CASES = [
    ("media engine through DirectDraw", "movie.mpg", MPEG, EMBEDDED, {"WINEDEBUG": DEBUG_OUTPUT}, "ddraw"),
    ("media engine, DirectDraw failing: GDI", "movie.mpg", MPEG, EMBEDDED,
     {"WINEDEBUG": DEBUG_OUTPUT, "WINEDLLOVERRIDES": os.environ.get("WINEDLLOVERRIDES", "") + ";ddraw=d"}, "bitblit"),
    ("video window", "movie.avi", ["-an", "-c:v", "msvideo1"], ["text 11 movie.avi", "dword 22 0x1"], {}, None),
]


def displays_named(log_path):
    """The kinds of the displays the media engine named in the container's log, in order."""
    with open(log_path, errors="replace") as f:
        return re.findall(r"media: Display Information.*?display: (\w+)", f.read())


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert", "ffmpeg"])
    container, mkqdk = programs.split(",")
    failures = 0
    for index, (name, clip, encoding, movie, env, display) in enumerate(CASES):
        log("--- %s" % name)
        folder = os.path.join(work, "%d-%s" % (index, clip.replace(".", "-")))
        os.makedirs(folder, exist_ok=True)
        failures += check(ocx, container, mkqdk, folder, clip, encoding, movie, env, display)
    return 1 if failures else 0


def make_clip(path, encoding):
    """The clip: SECONDS long, each half of the picture one colour, the two swapped halfway."""
    half = SECONDS / 2

    def colour(name, label):
        return "color=c=%s:size=80x120:rate=25:duration=%g[%s]" % (name, half, label)

    graph = ";".join([colour("red", "a"), colour("blue", "b"), colour("blue", "c"), colour("red", "d"),
                      "[a][b]concat=n=2[l]", "[c][d]concat=n=2[r]", "[l][r]hstack[v]"])
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100", "-filter_complex", graph, "-map", "[v]", "-map", "0:a",
                    "-t", str(SECONDS)] + encoding + [path], check=True)


def check(ocx, container, mkqdk, work, name, encoding, movie, env, display):
    failures = []
    make_clip(os.path.join(work, name), encoding)
    make_qdk(mkqdk, work, "movie", description(movie))

    program = container_program(work, "container", [container, "--ocx", windows_path(ocx), "--file", "movie.qdk",
                                                    "--page", windows_path(os.path.join(work, "page.html")),
                                                    "--container", "%dx%d" % (PAGE_W, PAGE_H)], env=env)
    try:
        wid = container_window()
        if wid is None:
            return finish(["the container's window did not appear (log %s)" % program.path])
        subprocess.run(["xdotool", "mousemove", "0", "0"])
        origin = list(window_geometry(wid)[:2])

        grab = pixel_grabber(origin)

        x, y, w, h = MOVIE
        shown = set()  # the halves of the clip seen on the white page
        ended = None
        start = time.time()
        left = right = set()
        while time.time() - start < DEADLINE:
            page = grab(0, 0, PAGE_W, PAGE_H)  # one screenshot, the three places cut from it

            def part(px, py, pw, ph):
                return set(page[row * PAGE_W + px + col] for row in range(py, py + ph) for col in range(pw))

            left = part(x + 20, y + 20, w // 2 - 40, h - 40)
            right = part(x + w // 2 + 20, y + 20, w // 2 - 40, h - 40)
            corner = part(4, 4, 16, 16)
            for half, colour_left, colour_right in HALVES:
                if not (all(near(p, colour_left, 40) for p in left) and all(near(p, colour_right, 40) for p in right)):
                    continue
                # Around the playing clip the page is white; green is the page Ende already drawn in the
                # moment before the movie's window goes, which says nothing of the page while it plays.
                if corner == {0xFFFFFF} and half not in shown:
                    log("the clip's %s colours show after %.1f s on the white page" % (half, time.time() - start))
                    shown.add(half)
                elif corner not in ({0xFFFFFF}, {GREEN}):
                    failures.append("the page around the movie is not white while it plays: %s"
                                    % sorted("%06X" % p for p in corner)[:4])
            if failures:
                break
            if shown and corner == {GREEN} and left == {GREEN}:
                ended = time.time() - start
                break
            time.sleep(0.1)
        for half, colour_left, colour_right in HALVES:
            if half not in shown:
                failures.append("the clip's %s colours (%06X left, %06X right) never showed in the movie's rectangle "
                                "on the white page: %s / %s" % (half, colour_left, colour_right,
                                                                sorted("%06X" % p for p in left)[:4],
                                                                sorted("%06X" % p for p in right)[:4]))
        if ended is None:
            failures.append("the onPlayEnd script did not show the page Ende")
        else:
            log("the page Ende shows %.1f s after the start" % ended)
    finally:
        program.stop()
    if display is not None:
        named = displays_named(program.path)
        log("the media engine's displays: %s" % (", ".join(named) or "none named"))
        if set(named) != {display}:
            failures.append("the media engine was to show the movie through its %s display only, but named %s"
                            % (display, named or "none"))
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
