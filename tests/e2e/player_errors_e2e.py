#!/usr/bin/python3
"""End-to-end run of the real player program under Wine: what a user sees when something is wrong.

A helper program (tests/player/saver_test_host.cpp) reads the texts of a message box and closes it.
Checks:
  - a presentation that cannot be opened (missing, empty, truncated, not a presentation) shows an
    error box titled "Sandrel - Fehler" that names the file and the reason, and the player then ends
    with exit code 1 without the closing information dialog;
  - a click on an element whose link names a page the presentation lacks shows 20264 with the name,
    and the show goes on;
  - a presentation without a page to start on shows 20264 with the start page's name and ends with
    exit code 1 without the closing dialog;
  - started without a file, the player's own start page opens the file dialog; Cancel there ends the
    player (exit code 0); a file chosen there is shown, and the dialog leaves no painted remnant: every
    pixel of the presentation's window is the page's or its rectangle's.

usage: player_errors_e2e.py PLAYER_EXE TEST_HOST_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen), WINEPREFIX and xdotool. Exits with 77 (skipped) when one is missing."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (WINE, Player, Program, arguments, key, click, finish, log, make_qdk, rgb_pixels, run,  # noqa: E402
                        visible_windows, wait_for)

ERROR_TITLE = "Sandrel - Fehler"
CLOSING_TITLE = "Sandrel"  # the closing information dialog
CANNOT_OPEN = "Die Präsentation %s kann nicht geöffnet werden. %s"
PAGE_MISSING = "Die Seite %s gibt es in dieser Präsentation nicht."
# Without a window manager Wine waits about 2 s for each closed top-level window to be withdrawn.
END_WAIT = 30

GOOD = """presentation
 title "E2E errors"
 width 320
 height 240
 bgcolor 0x203040
page One
element UNIV
 left 0.25
 top 0.25
 width 0.5
 height 0.5
 bgcolor 0xE03020
"""


def box_texts(host, title, wait_ms=90000):
    """The texts of the children of the message box titled `title` (the box is closed), None when no
    such box came. The helper prints the program's own (Windows-1252) texts."""
    for _ in range(3):  # a Wine process start now and then stalls while another program starts
        try:
            r = subprocess.run([WINE, host, "texts", title, str(wait_ms)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=wait_ms / 1000 + 20)
        except subprocess.TimeoutExpired:
            log("the helper timed out; once more")
            continue
        if r.returncode != 0:
            return None
        try:
            text = r.stdout.decode("utf-8")
        except UnicodeDecodeError:
            text = r.stdout.decode("cp1252", errors="replace")
        return [line.strip() for line in text.splitlines()]
    return None


def expect_error_end(player, failures, tag):
    """After its error box the player ends with exit code 1 and shows no closing dialog."""
    end = time.time() + END_WAIT
    while time.time() < end and player.running():
        if visible_windows("^%s$" % CLOSING_TITLE):
            failures.append("%s: the closing dialog appeared after the error box" % tag)
            return
        time.sleep(0.3)
    code = player.wait(1)
    if code != 1:
        failures.append("%s: exit code %s after the error box, expected 1" % (tag, code))


def check_cannot_open(exe, host, work, failures, tag, path, reason):
    player = Player(exe, path, work, tag)
    try:
        texts = box_texts(host, ERROR_TITLE)
        expected = CANNOT_OPEN % (path, reason)
        if texts is None:
            failures.append("%s: no error box titled %r" % (tag, ERROR_TITLE))
        elif expected not in texts:
            failures.append("%s: the box says %r, expected %r" % (tag, texts, expected))
        else:
            log("%s: the box says %r" % (tag, expected))
            expect_error_end(player, failures, tag)
    finally:
        player.stop()


def main():
    host = sys.argv.pop(2) if len(sys.argv) == 5 else None
    exe, mkqdk, work = arguments(__doc__, ("xdotool",))
    if host is None:
        print(__doc__)
        return 2
    failures = []

    good = make_qdk(mkqdk, work, "good", GOOD)
    with open(good, "rb") as f:
        good_bytes = f.read()
    bad_files = [
        ("missing", None, "Die Datei wurde nicht gefunden."),
        ("empty", b"", "Die Datei ist leer."),
        ("truncated", good_bytes[:len(good_bytes) // 2], "Die Datei ist unvollständig, sie wurde abgeschnitten."),
        ("text", b"Hallo, ich bin keine Pr\xe4sentation.\r\n", "Die Datei ist keine Sandrel-Präsentation."),
    ]
    for tag, data, reason in bad_files:
        path = os.path.join(work, tag + ".qdk")
        if os.path.exists(path):
            os.remove(path)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        check_cannot_open(exe, host, work, failures, tag, path, reason)

    # A link to a page the presentation lacks (written by its property number: mkqdk's `link` refuses a
    # word that is no page and no command): 20264 with its name; the show goes on.
    player = Player(exe, make_qdk(mkqdk, work, "link", GOOD + " text 7 Nowhere\n"), work, "link")
    try:
        wid = player.window("E2E errors")
        if wid is None:
            failures.append("link: the presentation window did not appear")
        else:
            click(wid, 160, 120)
            texts = box_texts(host, ERROR_TITLE)
            expected = PAGE_MISSING % "Nowhere"
            if texts is None or expected not in texts:
                failures.append("link: the box says %r, expected %r" % (texts, expected))
            else:
                log("link: the box says %r" % expected)
                time.sleep(1)
                if not player.running():
                    failures.append("link: the player ended after the box")
    finally:
        player.stop()

    # A presentation without a page to start on: 20264 with the start page's name, then exit 1.
    player = Player(exe, make_qdk(mkqdk, work, "nopage", GOOD.split("page One")[0] + " text 14 Nowhere\n"), work,
                    "nopage")
    try:
        texts = box_texts(host, ERROR_TITLE)
        expected = PAGE_MISSING % "Nowhere"
        if texts is None or expected not in texts:
            failures.append("nopage: the box says %r, expected %r" % (texts, expected))
        else:
            log("nopage: the box says %r" % expected)
            expect_error_end(player, failures, "nopage")
    finally:
        player.stop()

    # No file: the program's own start page opens the file dialog; Cancel ends the player.
    program = Program(work, "player-cancel", [exe])
    try:
        dialog = None
        end = time.time() + 30
        while dialog is None and time.time() < end and program.running():
            found = visible_windows("^(Open|Öffnen)$")
            dialog = found[0] if found else None
            time.sleep(0.3)
        if dialog is None:
            failures.append("cancel: the file dialog did not appear")
        else:
            key(dialog, "Escape")
            code = program.wait(40)  # the closing dialog closes itself after 10 s
            if code != 0:
                failures.append("cancel: the player did not end after Cancel (exit code %s)" % code)
            else:
                log("cancel: Cancel in the file dialog ended the player")
    finally:
        program.stop()

    check_chosen_file(exe, work, good, failures)
    return finish(failures)


def file_dialog(program):
    """The id of the player's open-file dialog, None when it does not appear."""
    end = time.time() + 30
    while time.time() < end and program.running():
        found = visible_windows("^(Open|Öffnen)$")
        if found:
            return found[0]
        time.sleep(0.3)
    return None


def check_chosen_file(exe, work, good, failures):
    """No file: the file dialog; the good presentation typed in and opened is shown whole, without a
    remnant of the dialog."""
    program = Player(exe, None, work, "choose")
    try:
        dialog = file_dialog(program)
        if dialog is None:
            failures.append("choose: the file dialog did not appear")
            return
        run(["xdotool", "windowfocus", "--sync", dialog])
        run(["xdotool", "type", "--delay", "30", "Z:" + good.replace("/", "\\")])
        run(["xdotool", "key", "Return"])
        wid = program.window("E2E errors")
        if wid is None:
            failures.append("choose: the chosen presentation's window did not appear")
            return
        w, h = 320, 240
        seen = {}

        def whole():  # every pixel the page's or its rectangle's (the dialog's remnants gone)
            seen["shot"] = program.shot(wid, "chosen")
            pixels = rgb_pixels(seen["shot"])
            seen["wrong"] = sum(1 for i, p in enumerate(pixels[:w * h])
                                if p != (0xE03020 if 80 <= i % w < 240 and 60 <= i // w < 180 else 0x203040))
            return len(pixels) == w * h and seen["wrong"] == 0

        if not wait_for(whole):
            wrong, shot = seen["wrong"], seen["shot"]
            failures.append("choose: %d of the window's pixels are neither the page's nor its rectangle's (%s)" %
                            (wrong, shot))
        else:
            log("choose: the chosen presentation is shown whole, no remnant of the dialog")
    finally:
        program.stop()


if __name__ == "__main__":
    sys.exit(main())
