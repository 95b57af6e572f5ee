#!/usr/bin/python3
"""End-to-end run of the control's Flash element under Wine: the control sandrel.ocx in the test
container program shows a page with a linked Flash movie (1000 bytes, 120 frames) hosted in the Flash
control stand-in (tests/standins, registered in the prefix with regsvr32), which records every call
into a log file and paints a dark blue field.

  - the control reads the movie as a 1008-byte stream (magic, length, movie); the default flags play
    and loop without the menu; the element activates the control in place with DoVerb twice;
  - the element's rectangle shows the stand-in's picture, the page around it stays white;
  - "start" in the element's own onConstruct (before it is shown) does nothing; a click on a button
    runs "seek 500" (frame 120 of 120), "seek" (frame 0), "stop", "start", "reset";
  - when the container lets the control go, the element closes the Flash control, ends its advise
    connection and takes the client site away before the control goes;
  - without the stand-in registered nothing is painted in the element's rectangle, and the button's
    script still runs on: "frames" gives 0 and shows the page "Leer".

usage: flash_e2e.py OCX CONTAINER_EXE,MKQDK,STANDIN_OCX WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import and convert.
Exits with 77 (skipped) when one is missing."""
import os
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import WINE, arguments, click, finish, log, make_qdk, wait_for, window_geometry  # noqa: E402
from pictures_e2e import (container_program, container_window, end_container, fraction, rgb,  # noqa: E402
                          screen_grabber, windows_path)

PAGE_W, PAGE_H = 480, 360
FLASH = (40, 40, 240, 180)  # x, y, w, h
BUTTON = (320, 40, 120, 60)
STANDIN_BLUE = 0x1B2A4A
GREEN = 0x00C000
FRAMES = 120


def movie():
    """1000 bytes: an uncompressed SWF header (version 6, an empty frame rectangle, 12 frames a second,
    120 frames), then padding."""
    head = b"FWS" + bytes([6]) + struct.pack("<I", 1000) + bytes([0, 0, 12]) + struct.pack("<H", FRAMES)
    return head + bytes([0x5A]) * (1000 - len(head))


def description(button_script):
    x, y, w, h = FLASH
    bx, by, bw, bh = BUTTON
    return "\n".join([
        "presentation", 'title "Flash"', "width %d" % PAGE_W, "height %d" % PAGE_H, "start Seite", "",
        "page Seite", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0xFFFFFF",
        "element FLSH", "title Film", "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
        "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H), "linkflash movie.swf",
        'script onConstruct "this.start"',
        "element UNIV", "left " + fraction(bx, PAGE_W), "top " + fraction(by, PAGE_H),
        "width " + fraction(bw, PAGE_W), "height " + fraction(bh, PAGE_H), "bgcolor 0xFF0000",
        'script onLeftDown "%s"' % button_script, "",
        "page Leer", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0x%06X" % GREEN,
    ]) + "\n"


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert"])
    container, mkqdk, standin = programs.split(",")
    return check(ocx, container, mkqdk, standin, work)


def regsvr32(standin, unregister=False):
    args = [WINE, "regsvr32", "/s"] + (["/u"] if unregister else []) + [windows_path(standin)]
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        return [line.rstrip("\n") for line in f]


def in_order(lines, wanted):
    at = 0
    for want in wanted:
        try:
            at = lines.index(want, at) + 1
        except ValueError:
            return False
    return True


def show(ocx, container, work, tag, qdk, standin_log, during):
    """Runs the container on `qdk`; during(grab, wid) runs while it shows, then the container ends its
    run. The failures."""
    os.environ["FLASH_STANDIN_LOG"] = windows_path(standin_log)  # the stand-in appends its calls there
    program = container_program(work, tag, [container, "--ocx", windows_path(ocx), "--file", os.path.basename(qdk),
                                            "--page", windows_path(os.path.join(work, "page.html")),
                                            "--container", "%dx%d" % (PAGE_W, PAGE_H)])
    try:
        wid = container_window()
        if wid is None:
            return ["the container's window did not appear (log %s)" % program.path]
        subprocess.run(["xdotool", "mousemove", "0", "0"])
        grab = screen_grabber(work, list(window_geometry(wid)[:2]))
        failures = during(grab, wid)
        if not end_container(program):
            failures.append("the container did not end (log %s)" % program.path)
        return failures
    finally:
        program.stop()
        os.environ.pop("FLASH_STANDIN_LOG", None)


def with_standin(ocx, container, mkqdk, standin, work):
    failures = []
    standin_log = os.path.join(work, "standin.log")
    if os.path.exists(standin_log):
        os.remove(standin_log)
    script = "Film.seek 500\\nFilm.seek\\nFilm.stop\\nFilm.start\\nFilm.reset"
    qdk = make_qdk(mkqdk, work, "flash", description(script))
    before_click = []

    def during(grab, wid):
        found = []
        x, y, w, h = FLASH
        start = time.time()
        inside = set()

        def blue():
            inside.clear()
            inside.update(rgb(grab("flash", x + 20, y + 70, w - 40, 20)))
            return STANDIN_BLUE in inside

        if not wait_for(blue):
            found.append("the stand-in's picture did not show in the element: %s" %
                         sorted("%06X" % p for p in inside)[:6])
        else:
            log("the element shows the stand-in's picture after %.1f s" % (time.time() - start))
        around = set(rgb(grab("around", x + w + 4, y + h + 4, 20, 20)))
        if around != {0xFFFFFF}:
            found.append("the page beside the element is not white: %s" % sorted("%06X" % p for p in around)[:6])
        before_click.extend(read_log(standin_log))
        bx, by, bw, bh = BUTTON
        click(wid, bx + bw // 2, by + bh // 2)
        # The click's script has run once the stand-in has recorded its last method.
        if not wait_for(lambda: "Rewind" in read_log(standin_log)[len(before_click):]):
            found.append("the click's script did not reach the stand-in's Rewind (log %s)" % standin_log)
        return found

    failures += show(ocx, container, work, "container", qdk, standin_log, during)
    lines = read_log(standin_log)
    log("the stand-in recorded %d calls" % len(lines))
    checks = [
        ("the control read a 1008-byte stream", "Load 1008" in before_click),
        ("the flags: playing, looping, no menu",
         in_order(before_click, ["Load 1008", "put_Playing -1", "put_Loop -1", "put_Menu 0"])),
        ("DoVerb -5 twice in a row",
         any(before_click[i:i + 2] == ["DoVerb -5", "DoVerb -5"] for i in range(len(before_click)))),
        ("no Play before the click (start before the element was shown)", "Play" not in before_click),
        ("the click's methods in order",
         in_order(lines[len(before_click):], ["get_TotalFrames", "GotoFrame 120", "get_TotalFrames", "GotoFrame 0",
                                              "Stop", "Play", "Rewind"])),
        ("closed and disconnected before the control went",
         in_order(lines[len(before_click):], ["Close 1", "Unadvise", "SetClientSite null", "destroyed"])),
    ]
    for what, ok in checks:
        if ok:
            log(what)
        else:
            failures.append(what + " (stand-in log %s)" % standin_log)
    return failures


def without_standin(ocx, container, mkqdk, work):
    standin_log = os.path.join(work, "standin-none.log")
    if os.path.exists(standin_log):
        os.remove(standin_log)
    qdk = make_qdk(mkqdk, work, "noflash",
                   description('Film.seek 5\\nFilm.start\\nif Film.frames == 0 then\\nShowPage \\"Leer\\"\\nendif'))

    def during(grab, wid):
        found = []
        bx, by, bw, bh = BUTTON
        if not wait_for(lambda: set(rgb(grab("button", bx + 10, by + 10, 8, 8))) == {0xFF0000}):
            return ["the page with the button did not show"]
        x, y, w, h = FLASH
        inside = set(rgb(grab("noflash", x + 10, y + 10, w - 20, h - 20)))
        if inside != {0xFFFFFF}:
            found.append("without the control the element's rectangle is not the white page: %s" %
                         sorted("%06X" % p for p in inside)[:6])
        else:
            log("without the control nothing is painted in the element")
        click(wid, bx + bw // 2, by + bh // 2)
        if not wait_for(lambda: set(rgb(grab("leer", 4, 4, 16, 16))) == {GREEN}):
            found.append("the button's script did not run on to the page Leer")
        else:
            log("the methods gave 0 and frames 0: the script showed the page Leer")
        return found

    failures = show(ocx, container, work, "container-none", qdk, standin_log, during)
    if read_log(standin_log):
        failures.append("the stand-in was called although it is not registered")
    return failures


def check(ocx, container, mkqdk, standin, work):
    with open(os.path.join(work, "movie.swf"), "wb") as f:
        f.write(movie())
    if regsvr32(standin) != 0:
        return finish(["regsvr32 could not register the stand-in"])
    try:
        failures = with_standin(ocx, container, mkqdk, standin, work)
    finally:
        regsvr32(standin, unregister=True)
    failures += without_standin(ocx, container, mkqdk, work)
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
