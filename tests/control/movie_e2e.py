#!/usr/bin/python3
"""End-to-end run of the control's movie element under Wine: the control sandrel.ocx in the test
container program shows a page with a movie element that starts by itself, once with an ffmpeg-made
MPEG-1 system stream (red left half, blue right half, three seconds, MPEG audio) embedded in the
element and played by the media engine, once with an ffmpeg-made Video 1 AVI of the same picture
linked by name and played by the system's video window (Wine's own msvfw32 and AVI player).

  - while it plays, the element's rectangle on the screen shows the clip's two colours (within the
    colour conversion's levels), and the page around it stays white;
  - at the end the element's onPlayEnd script (event 14) runs: it shows the page "Ende", whose green
    background then fills the control.

usage: movie_e2e.py OCX CONTAINER_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert and ffmpeg.
Exits with 77 (skipped) when one is missing."""
import os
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
SECONDS = 5  # long enough for a loaded machine's screenshots to catch it playing
GREEN = 0x00FF00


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


# The two backends: the clip's file, ffmpeg's encoding options for it, and the element's properties.
BACKENDS = [
    ("media engine", "movie.mpg", ["-c:v", "mpeg1video", "-q:v", "2", "-c:a", "mp2", "-f", "mpeg"],
     ["data 11 movie.mpg", "dword 22 0x5", "dword 23 0"]),
    ("video window", "movie.avi", ["-an", "-c:v", "msvideo1"], ["text 11 movie.avi", "dword 22 0x1"]),
]


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert", "ffmpeg"])
    container, mkqdk = programs.split(",")
    failures = 0
    for name, clip, encoding, movie in BACKENDS:
        log("--- %s" % name)
        folder = os.path.join(work, clip.replace(".", "-"))
        os.makedirs(folder, exist_ok=True)
        failures += check(ocx, container, mkqdk, folder, clip, encoding, movie)
    return 1 if failures else 0


def check(ocx, container, mkqdk, work, name, encoding, movie):
    failures = []
    clip = os.path.join(work, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=80x120:rate=25",
                    "-f", "lavfi", "-i", "color=c=blue:size=80x120:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100", "-filter_complex", "[0][1]hstack", "-t", str(SECONDS)]
                   + encoding + [clip], check=True)
    make_qdk(mkqdk, work, "movie", description(movie))

    program = container_program(work, "container", [container, "--ocx", windows_path(ocx), "--file", "movie.qdk",
                                                    "--page", windows_path(os.path.join(work, "page.html")),
                                                    "--container", "%dx%d" % (PAGE_W, PAGE_H)])
    try:
        wid = container_window()
        if wid is None:
            return finish(["the container's window did not appear (log %s)" % program.path])
        subprocess.run(["xdotool", "mousemove", "0", "0"])
        origin = list(window_geometry(wid)[:2])

        grab = pixel_grabber(origin)

        x, y, w, h = MOVIE
        played = False
        ended = None
        start = time.time()
        while time.time() - start < DEADLINE:
            page = grab(0, 0, PAGE_W, PAGE_H)  # one screenshot, the three places cut from it

            def part(px, py, pw, ph):
                return set(page[row * PAGE_W + px + col] for row in range(py, py + ph) for col in range(pw))

            left = part(x + 20, y + 20, w // 2 - 40, h - 40)
            right = part(x + w // 2 + 20, y + 20, w // 2 - 40, h - 40)
            corner = part(4, 4, 16, 16)
            if all(near(p, 0xFF0000, 40) for p in left) and all(near(p, 0x0000FF, 40) for p in right):
                # Around the playing clip the page is white; green is the page Ende already drawn in the
                # moment before the movie's window goes, which says nothing of the page while it plays.
                if corner == {0xFFFFFF} and not played:
                    log("the clip shows after %.1f s on the white page" % (time.time() - start))
                    played = True
                elif corner not in ({0xFFFFFF}, {GREEN}):
                    failures.append("the page around the movie is not white while it plays: %s"
                                    % sorted("%06X" % p for p in corner)[:4])
                    break
            if played and corner == {GREEN} and left == {GREEN}:
                ended = time.time() - start
                break
            time.sleep(0.1)
        if not played:
            failures.append("the clip's colours never showed in the movie's rectangle on the white page: %s / %s" %
                            (sorted("%06X" % p for p in left)[:4], sorted("%06X" % p for p in right)[:4]))
        if ended is None:
            failures.append("the onPlayEnd script did not show the page Ende")
        else:
            log("the page Ende shows %.1f s after the start" % ended)
    finally:
        program.stop()
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
