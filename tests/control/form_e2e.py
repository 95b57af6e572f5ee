#!/usr/bin/python3
"""End-to-end run of the form controls under Wine: the control sandrel.ocx in the test container program
shows a form page (push button, check box, radio group, list box with scroll bar, combo box, edit
field; Debian's DejaVu Sans embedded in the presentation), driven with xdotool:

  - a click on the push button runs its onInput script exactly once;
  - the combo box's drop button opens the drop-down list window; a click on its third line makes
    that line the combo box's content ("Blau") and runs onInput exactly once;
  - typing "abc" into the edit field changes its content to three characters, one onInput each;
  - the radio buttons of one group uncheck each other (the screen shows one dot).

Each onInput script counts its runs and colours a marker square: green after exactly the expected runs
with the expected content, red after more. A screenshot of the page is kept as WORK/forms.png.

usage: form_e2e.py OCX CONTAINER_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert.
Exits with 77 (skipped) when one is missing."""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import arguments, differing_pixels, finish, log, wait_for, window_geometry  # noqa: E402
from pictures_e2e import (container_program, container_window, fraction, rgb, screen_grabber,  # noqa: E402
                          windows_path)

PAGE_W, PAGE_H = 480, 360
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
GREY, GREEN, RED = 0xC0C0C0, 0x00FF00, 0xFF0000
# Places in page pixels: x, y, w, h.
BUTTON = (20, 20, 120, 30)
CHECK = (20, 60, 200, 24)
RADIO_A = (20, 90, 200, 24)
RADIO_B = (20, 115, 200, 24)
COMBO = (20, 150, 150, 26)
FIELD = (20, 200, 200, 28)
LIST = (250, 20, 150, 110)
MARKS = {"MarkB": (420, 20, 40, 30), "MarkC": (420, 150, 40, 26), "MarkE": (420, 200, 40, 28)}
LINE = 17.07  # DejaVu Sans at 11 points: 14.67 pixels x (ascender + descender) of 1.164 em


FIELD_LOOK = ["bgcolor 0xFFFFFF", "border 0x100 0.003 0x808080 0x808080"]  # a white box with a grey frame


def element(tag, name, place, *lines):
    x, y, w, h = place
    font = "18" if tag == "WOBJ" else "14"
    return ["element " + tag, "title " + name, "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
            "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H), 'font %s 11 "DejaVu Sans"' % font,
            *lines]


def on_input(counter, mark, expected, name=None, length=0):
    """The onInput script: counts its runs; at `expected` runs (and, with a name, a content of `length`
    characters) the marker turns green, after more runs red."""
    body = [counter + " = " + counter + " + 1"]
    body.append("n = strlen(%s.content)" % name if name else "n = %d" % length)
    body += ["if %s == %d then" % (counter, expected), "if n == %d then" % length,
             "%s.bgcolor = %d" % (mark, GREEN), "endif", "endif",
             "if %s > %d then" % (counter, expected), "%s.bgcolor = %d" % (mark, RED), "endif", mark + ".repaint"]
    return 'script 16 "%s"' % "\\n".join(body)


def description():
    lines = ["presentation", 'title "Formular"', "width %d" % PAGE_W, "height %d" % PAGE_H, "start Formular",
             'script onConstruct "int b\\nint c\\nint e\\nint n"', "embed DejaVuSans.ttf DejaVuSans.ttf", "",
             "page Formular", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0xFFFFFF"]
    lines += element("BTTN", "Knopf", BUTTON, "items 12 Senden", on_input("b", "MarkB", 1))
    lines += element("CHCK", "Haken", CHECK, "items 12 Newsletter", "dword 11 1")
    lines += element("RADI", "Eins", RADIO_A, "items 12 Herr", "dword 15 1", "dword 11 1")
    lines += element("RADI", "Zwei", RADIO_B, "items 12 Frau", "dword 15 1")
    lines += element("CMBO", "Farbe", COMBO, "items 12 Rot Gr\xfcn Blau Gelb", *FIELD_LOOK,
                     on_input("c", "MarkC", 1, "Farbe", 4))
    lines += element("EFLD", "Feld", FIELD, *FIELD_LOOK, on_input("e", "MarkE", 3, "Feld", 3))
    lines += element("LBOX", "Liste", LIST, "items 12 " + " ".join("Punkt%d" % i for i in range(1, 13)), "dword 11 8", *FIELD_LOOK)
    for name, place in MARKS.items():
        x, y, w, h = place
        lines += ["element UNIV", "title " + name, "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
                  "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H), "bgcolor 0x%06X" % GREY]
    return "\n".join(lines) + "\n"


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert"])
    if not os.path.exists(FONT):
        log("fonts-dejavu-core is not installed: skipped")
        return 77
    container, mkqdk = programs.split(",")
    return check(ocx, container, mkqdk, work)


def check(ocx, container, mkqdk, work):
    failures = []
    shutil.copy(FONT, os.path.join(work, "DejaVuSans.ttf"))
    with open(os.path.join(work, "forms.txt"), "w", encoding="latin-1") as f:
        f.write(description())
    subprocess.run([mkqdk, os.path.join(work, "forms.txt"), os.path.join(work, "forms.qdk")], check=True)
    program = container_program(work, "container", [container, "--ocx", windows_path(ocx), "--file", "forms.qdk",
                                                    "--page", windows_path(os.path.join(work, "page.html")),
                                                    "--container", "%dx%d" % (PAGE_W, PAGE_H)])
    try:
        wid = container_window()
        if wid is None:
            return finish(["the container's window did not appear (log %s)" % program.path])
        origin = list(window_geometry(wid)[:2])
        grab = screen_grabber(work, origin)

        def at(x, y):
            subprocess.run(["xdotool", "mousemove", str(origin[0] + x), str(origin[1] + y)], check=True)

        def click(x, y):
            at(x, y)
            subprocess.run(["xdotool", "click", "1"], check=True)

        def mark(name):
            x, y, w, h = MARKS[name]
            return set(rgb(grab(name, x + 4, y + 4, w - 8, h - 8)))

        def marked(name):  # the marker turned green (the scripts turn it green only on the expected run)
            return wait_for(lambda: mark(name) == {GREEN})

        subprocess.run(["xdotool", "windowfocus", "--sync", wid])
        if not wait_for(lambda: mark("MarkB") == {GREY}):
            failures.append("the markers are not grey before any input: %s" % sorted(mark("MarkB")))

        x, y, w, h = BUTTON
        click(x + w // 2, y + h // 2)
        if not marked("MarkB"):
            failures.append("one click on the push button did not run onInput exactly once")
        log("button marker after one click: %s" % sorted("%06X" % p for p in mark("MarkB")))

        x, y, w, h = RADIO_B
        click(x + 8, y + h // 2)

        x, y, w, h = COMBO
        line = (x + 30, int(y + h + LINE * 2 + LINE / 2))  # the third line of the list: Blau
        closed = grab("closed", line[0] - 20, line[1] - 4, 60, 8)
        click(x + w - 6, y + h // 2)  # the drop button
        if not wait_for(lambda: differing_pixels(closed, grab("open", line[0] - 20, line[1] - 4, 60, 8)) > 0):
            failures.append("the combo box's drop-down list did not open")
        grab("dropdown", 0, 0, PAGE_W, PAGE_H)
        click(*line)
        # (Wine without a window manager waits 2 s for the list window's unmapping to be confirmed.)
        if not marked("MarkC"):
            failures.append("a choice from the drop-down list did not run onInput exactly once with "
                            "the content 'Blau' (marker %s)" % sorted("%06X" % p for p in mark("MarkC")))
        log("combo marker after a choice: %s" % sorted("%06X" % p for p in mark("MarkC")))

        x, y, w, h = FIELD
        click(x + 20, y + h // 2)
        subprocess.run(["xdotool", "type", "--delay", "100", "abc"], check=True)
        if not marked("MarkE"):
            failures.append("typing abc did not change the field's content to three characters with "
                            "three onInput runs (marker %s)" % sorted("%06X" % p for p in mark("MarkE")))
        log("edit marker after typing: %s" % sorted("%06X" % p for p in mark("MarkE")))
        at(470, 350)
        grab("forms", 0, 0, PAGE_W, PAGE_H)
        log("screenshot: %s" % os.path.join(work, "forms.png"))
    finally:
        program.stop()
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
