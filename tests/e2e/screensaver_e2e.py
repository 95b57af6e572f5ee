#!/usr/bin/python3
"""End-to-end run of the real screen saver tolvane.scr under Wine on an X display without a window
manager, with its own built-in presentation (player/res/saver.txt: a 320 x 240 page of colour
0x203040 with a 0x2F5F8F rectangle in its middle and a square gliding along its foot, then a second
page after 4 s; a black window colour).

A helper program (tests/player/saver_test_host.cpp) stands in for the display settings: it holds a
152 x 112 preview window at (40, 40), reads the texts of message boxes and closes them, lists the
saver's windows and posts mouse moves that leave the cursor where it is. Checks:
  - no option (also --help, which has no slash): the saver ends at once; /c:<window> and an unknown
    option show message 20008, /a message 20007, each under the title 20006, and the saver ends when
    the box is closed;
  - /s: the presentation window is centred at the page size over a full-screen background window
    (black: the presentation has no window colour) and shows the page; a second /s ends at once while
    the first runs on; a mouse move that leaves the cursor at its start point does not end the show,
    a real one does; with /S a key ends it;
  - /p <window>: a bordered child window fills the 152 x 112 host window and nothing is drawn
    outside it, with no background window; mouse moves and clicks do not end it; closing the host
    window does;
  - /p with a number that names no window ends at once;
  - /s on the X display: the background window covers the whole screen, the show moves by itself,
    and a real mouse move to a corner of the screen (over the background window) ends it.

usage: screensaver_e2e.py TOLVANE_SCR TEST_HOST_EXE WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits, 1024 x 768), WINEPREFIX, xdotool, import, convert. Exits
with 77 (skipped) when one is missing."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_common  # noqa: E402
from e2e_common import WINE, Program, arguments, finish, log, visible_windows, wait_for  # noqa: E402

TITLE = "Sandrel screensaver window"
BOX_TITLE = "Sandrel Information:"
TEXT_INFO = "Dieser Bildschirmschoner wurde mit dem Brimwald V3.0 erzeugt."
TEXT_PASSWORD = "Dieser Bildschirmschoner verwendet kein Kennwort."
PAGE_W, PAGE_H = 320, 240
PAGE_COLOUR = (0x20, 0x30, 0x40)
RECT_COLOUR = (0x2F, 0x5F, 0x8F)
HOST_X, HOST_Y, HOST_W, HOST_H = 40, 40, 152, 112
# Without a window manager Wine waits about 2 s for each closed top-level window to be withdrawn.
END_WAIT = 30


def run(args, timeout=60):
    return e2e_common.run(args, timeout=timeout)


class Saver:
    def __init__(self, scr, host, work):
        self.scr, self.host, self.work = scr, host, work

    def start(self, tag, *options):
        return Program(self.work, "saver-" + tag, [self.scr] + list(options))

    def helper(self, *args, timeout=30):
        # A Wine process start now and then stalls while another program starts: try again.
        for _ in range(3):
            try:
                return run([WINE, self.host] + list(args), timeout=timeout)
            except subprocess.TimeoutExpired:
                log("the helper (%s) timed out; once more" % args[0])
        return subprocess.CompletedProcess(args, 124, "", "")

    def windows(self):
        """(class, (left, top, right, bottom), visible) of the top-level windows titled TITLE."""
        found = []
        for line in self.helper("list", TITLE).stdout.splitlines():
            parts = line.strip().split("|")
            if len(parts) == 3:
                found.append((parts[0], tuple(int(v) for v in parts[1].split()), parts[2] == "1"))
        return found

    def wait_for_window(self, program, timeout=30):
        end = time.time() + timeout
        while time.time() < end and program.running():
            found = [w for w in self.windows() if w[0] == "Sandrel window class" and w[2]]
            if found:
                return found[0]
            time.sleep(0.3)
        return None


def pixels(work, points):
    shot = os.path.join(work, "screen.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    fmt = " ".join("%%[pixel:p{%d,%d}]" % p for p in points)
    r = run(["convert", shot, "-depth", "8", "-format", fmt, "info:"])
    result = []
    for word in r.stdout.split():
        values = [int(float(v)) for v in word[word.index("(") + 1:word.index(")")].split(",")[:3]]
        result.append(tuple(values * 3 if len(values) == 1 else values))  # gray(v) on a grey screen
    return result


def near(a, b, tolerance=2):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def expect_end(program, failures, failure, success):
    """The program ends within END_WAIT seconds with exit code 0: logs `success`, else records `failure`."""
    code = program.wait(END_WAIT)
    if code != 0:
        failures.append("%s (exit code %s)" % (failure, code))
    else:
        log(success)


def check_box(saver, failures, tag, options, text):
    """The saver started with `options` shows `text` under BOX_TITLE and ends when it is closed."""
    program = saver.start(tag, *options)
    try:
        texts = saver.helper("texts", BOX_TITLE, "20000", timeout=30)
        if texts.returncode != 0:
            failures.append("%s: no message box titled %r" % (" ".join(options), BOX_TITLE))
        elif text not in texts.stdout.splitlines():
            failures.append("%s: the box says %r, expected %r" % (" ".join(options), texts.stdout, text))
        else:
            log("%s shows %r" % (" ".join(options), text))
        code = program.wait(60)
        if code != 0:
            failures.append("%s: exit code %s after the box, expected 0" % (" ".join(options), code))
    finally:
        program.stop()


def check_full_screen(saver, failures, work):
    """/s: windows, page, single instance, unmoved and moved mouse."""
    run(["xdotool", "mousemove", "512", "384"])  # inside the centred presentation window
    time.sleep(0.3)
    program = saver.start("run", "/s")
    second = None
    try:
        window = saver.wait_for_window(program)
        if window is None:
            failures.append("/s: the presentation window did not appear")
            return
        left, top = (1024 - PAGE_W) // 2, (768 - PAGE_H) // 2
        if window[1] != (left, top, left + PAGE_W, top + PAGE_H):
            failures.append("/s: presentation window at %r, expected the page centred" % (window[1],))
        background = [w for w in saver.windows() if w[0] == "Sandrel screensaver background class"]
        if not background or background[0][1] != (0, 0, 1024, 768) or not background[0][2]:
            failures.append("/s: no visible full-screen background window: %r" % (background,))
        seen = []

        def page_shown():
            seen[:] = pixels(work, [(left + 8, top + 8), (512, 384)])
            return near(seen[0], PAGE_COLOUR) and near(seen[1], RECT_COLOUR)

        if not wait_for(page_shown):
            page, rect = seen
            failures.append("/s: the page shows %r and %r, expected %r and %r" % (page, rect, PAGE_COLOUR, RECT_COLOUR))
        else:
            log("/s: the page is shown centred at its size over a full-screen background window")

        second = saver.start("second", "/s")
        code = second.wait(60)
        if code is None:
            failures.append("/s: a second instance did not end at once")
        elif not program.running():
            failures.append("/s: the first instance ended when the second started")
        else:
            log("/s: a second instance ended at once (exit code %d), the first runs on" % code)

        if saver.helper("nudge", TITLE).returncode != 0:
            failures.append("/s: the helper found no window to send a mouse move to")
        time.sleep(1.5)
        if not program.running():
            failures.append("/s: a mouse move that left the cursor at its start point ended the show")
            return
        log("/s: a mouse move that leaves the cursor at its start point does not end the show")
        for x, y in ((530, 400), (560, 420), (600, 450)):
            run(["xdotool", "mousemove", str(x), str(y)])
            if program.wait(1.5) is not None:
                break
        expect_end(program, failures, "/s: a mouse move did not end the show",
                   "/s: a mouse move ended the show, exit code 0")
    finally:
        program.stop()
        if second is not None:
            second.stop()


def start_shown(saver, failures, tag, option):
    """The saver started full screen with the pointer in the middle of the screen, and whether its
    presentation window appeared (a failure recorded when not)."""
    run(["xdotool", "mousemove", "512", "384"])
    time.sleep(0.3)
    program = saver.start(tag, option)
    shown = saver.wait_for_window(program) is not None
    if not shown:
        failures.append("%s %s: the presentation window did not appear" % (option, tag))
    return program, shown


def check_cover(saver, failures, work):
    """/s as the X display sees it: a window of the screen's size, a moving show, a corner that ends it."""
    program, shown = start_shown(saver, failures, "cover", "/s")
    try:
        if not shown:
            return
        sizes = []

        def covered():
            sizes[:] = [run(["xdotool", "getwindowgeometry", wid]).stdout for wid in visible_windows("^%s$" % TITLE)]
            return any("Position: 0,0" in g and "1024x768" in g for g in sizes)

        if not wait_for(covered):
            failures.append("/s cover: no window covers the 1024 x 768 screen: %r" % sizes)
        # The gliding square: the page's foot changes.
        left, top = (1024 - PAGE_W) // 2, (768 - PAGE_H) // 2
        foot = [(left + x, top + 226) for x in range(4, PAGE_W, 12)]
        first = pixels(work, foot)
        if not wait_for(lambda: pixels(work, foot) != first, interval=0.5):
            failures.append("/s cover: the show does not move")
        run(["xdotool", "mousemove", "1020", "760"])
        expect_end(program, failures, "/s cover: a mouse move to the screen's corner did not end the show",
                   "/s covers the screen, moves, and a mouse move to the screen's corner ended it")
    finally:
        program.stop()


def check_key(saver, failures):
    program, shown = start_shown(saver, failures, "key", "/S")
    try:
        if not shown:
            return
        ids = visible_windows("^%s$" % TITLE)
        for wid in ids:
            geometry = run(["xdotool", "getwindowgeometry", wid]).stdout
            if "%dx%d" % (PAGE_W, PAGE_H) in geometry:
                run(["xdotool", "windowfocus", "--sync", wid])
        run(["xdotool", "key", "space"])
        expect_end(program, failures, "/S: a key did not end the show",
                   "/S runs like /s; a key ended the show, exit code 0")
    finally:
        program.stop()


def check_preview(saver, failures, work):
    """/p: the saver's window fills the host window; input does not end it, closing the host does.

    Wine 8 shows nothing that one process draws into a child window of another process's window
    (checked with a child that only fills itself with FillRect), so the preview's pixels are looked
    at but not required; the child window's class, title, place, size and style are."""
    # The host lives far longer than the checks need; it is closed by the script when they are done.
    host = Program(work, "host", [saver.host, "host", "300000"], stdout=subprocess.PIPE)
    program = None
    try:
        handle = host.proc.stdout.readline().strip()
        if not handle.isdigit():
            failures.append("/p: the preview host printed no window handle: %r" % handle)
            return
        run(["xdotool", "mousemove", "600", "600"])
        program = saver.start("preview", "/p", handle)
        child = None
        end = time.time() + e2e_common.DEADLINE
        while child is None and time.time() < end and program.running():
            for line in saver.helper("children", "Saver preview host").stdout.splitlines():
                parts = line.strip().split("|")
                if len(parts) == 5 and parts[0] == "Sandrel window class":
                    child = parts
            time.sleep(0.3)
        if child is None:
            failures.append("/p: no saver window appeared inside the host window")
            return
        place = tuple(int(v) for v in child[2].split())
        style = int(child[4], 16)
        if (child[1] != TITLE or place != (HOST_X, HOST_Y, HOST_X + HOST_W, HOST_Y + HOST_H) or child[3] != "1"
                or style & 0x50800000 != 0x50800000):
            failures.append("/p: the saver's window in the host is %r, expected a visible bordered child "
                            "titled %r filling the host" % (child, TITLE))
        else:
            log("/p: a visible bordered child window %r fills the %dx%d host window" % (TITLE, HOST_W, HOST_H))
        if any(w[0] == "Sandrel screensaver background class" for w in saver.windows()):
            failures.append("/p: a background window was made in the preview")
        time.sleep(1)
        centre = (HOST_X + HOST_W // 2, HOST_Y + HOST_H // 2)
        outside = [(HOST_X + HOST_W + 6, HOST_Y + HOST_H // 2), (HOST_X + HOST_W // 2, HOST_Y + HOST_H + 6),
                   (512, 384)]
        shown = pixels(work, [centre] + outside)
        if any(near(p, RECT_COLOUR) or near(p, PAGE_COLOUR) for p in shown[1:]):
            failures.append("/p: the page was drawn outside the host window: %r" % (shown[1:],))
        if near(shown[0], RECT_COLOUR) or near(shown[0], PAGE_COLOUR):
            log("/p: the page is drawn inside the host window")
        else:
            log("/p: the host window's centre shows %r (Wine does not show a foreign child's drawing)" % (shown[0],))
        for x, y in ((HOST_X + 20, HOST_Y + 20), (HOST_X + 60, HOST_Y + 50), (HOST_X + 100, HOST_Y + 80)):
            run(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.3)
        run(["xdotool", "click", "1"])
        time.sleep(1.5)
        if not program.running():
            failures.append("/p: mouse moves or a click ended the preview")
            return
        log("/p: mouse moves and a click do not end the preview")
        if saver.helper("close", "Saver preview host").returncode != 0 or host.wait(e2e_common.DEADLINE) is None:
            failures.append("/p: the preview host did not close its window")
            return
        expect_end(program, failures, "/p: closing the host window did not end the preview",
                   "/p: closing the host window ended the preview, exit code 0")
    finally:
        if program is not None:
            program.stop()
        host.stop()


def check_ends_at_once(saver, failures, tag, options, what):
    """Ends without a window (the engine still starts first, which Wine sometimes keeps waiting)."""
    program = saver.start(tag, *options)
    try:
        code = program.wait(40)
        if code != 0:
            failures.append("%s: did not end at once with exit code 0 (%s)" % (what, code))
        elif saver.windows():
            failures.append("%s: left a window behind" % what)
        else:
            log("%s: ends at once, exit code 0" % what)
    finally:
        program.stop()


def main():
    scr, host, work = arguments(__doc__, ("xdotool", "import", "convert"))
    saver = Saver(scr, host, work)
    failures = []
    check_ends_at_once(saver, failures, "none", [], "no option")
    check_ends_at_once(saver, failures, "help", ["--help"], "--help (without a slash no option)")
    check_box(saver, failures, "configure", ["/c:5678"], TEXT_INFO)
    check_box(saver, failures, "unknown", ["/x"], TEXT_INFO)
    check_box(saver, failures, "password", ["/a"], TEXT_PASSWORD)
    check_full_screen(saver, failures, work)
    check_cover(saver, failures, work)
    check_key(saver, failures)
    check_preview(saver, failures, work)
    check_ends_at_once(saver, failures, "nowindow", ["/p", "12345"], "/p with a number that names no window")
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
