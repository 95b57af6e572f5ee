#!/usr/bin/python3
"""Start to first page: the control in the tests' container against the player, under Wine.

One presentation of 1024 x 768 pixels whose page is a JPEG photo of the same size (embedded), opened
from a local file. Each run starts the program and watches one screen pixel, the photo's centre,
through Xlib (a read every millisecond or so) until it shows the photo's colour: that moment is the
first page shown. The control's run counts everything a web page pays: the container's start, OLE,
loading sandrel.ocx, the download of the file: address, opening and showing. Runs alternate between
the two; the medians and their ratio (control / player) are printed.

usage: start_bench.py OCX CONTAINER_EXE PLAYER_EXE MKQDK WORK_FOLDER [RUNS]
Needs DISPLAY (the 1024 x 768 Xvfb screen of scripts/wine-env.sh), WINEPREFIX, convert (ImageMagick)."""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time

WINE = "/usr/lib/wine/wine64"
PAGE_W, PAGE_H = 1024, 768
TOLERANCE = 12  # per channel: JPEG decoders round their colour conversion differently


class ScreenPixel:
    """One pixel of the X screen through Xlib's XGetImage."""

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display %s" % os.environ.get("DISPLAY"))
        self.root = self.x11.XDefaultRootWindow(self.display)

    def read(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        value = self.x11.XGetPixel(image, 0, 0)
        self.x11.XDestroyImage(image)
        return (value >> 16) & 255, (value >> 8) & 255, value & 255


def close(a, b):
    return a is not None and all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def make_presentation(mkqdk, work):
    photo_src = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
    photo = os.path.join(work, "photo.jpg")
    source = [photo_src, "-resize", "%dx%d!" % (PAGE_W, PAGE_H)] if os.path.exists(photo_src) else \
        ["-size", "%dx%d" % (PAGE_W, PAGE_H), "plasma:fractal", "-seed", "7"]
    subprocess.run(["convert"] + source + ["-quality", "90", photo], check=True)
    text = ("presentation\n title \"Start bench\"\n width %d\n height %d\n bgcolor 0x000000\n start One\n"
            "page One\nelement IMAG\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n imageflags 0x100\n"
            " picture photo.jpg\n" % (PAGE_W, PAGE_H))
    description = os.path.join(work, "start.txt")
    with open(description, "w") as f:
        f.write(text)
    qdk = os.path.join(work, "start.qdk")
    subprocess.run([mkqdk, description, qdk], check=True, cwd=work)
    return qdk, photo


def expected_colour(photo, x, y):
    out = subprocess.run(["convert", photo, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    return out[0], out[1], out[2]


def first_page_time(args, pixel, where, colour, cwd):
    """Seconds from the program's start until the pixel shows the photo; None after 60 s."""
    start = time.perf_counter()
    proc = subprocess.Popen([WINE] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    shown = None
    try:
        while time.perf_counter() - start < 60:
            if close(pixel.read(*where), colour):
                shown = time.perf_counter() - start
                break
            if proc.poll() is not None:
                break
            time.sleep(0.001)
    finally:
        proc.kill()
        proc.wait()
    # Let the screen go back to its background before the next run.
    time.sleep(0.5)
    return shown


def main():
    if len(sys.argv) not in (6, 7):
        print(__doc__)
        return 2
    ocx, container, player, mkqdk, work = (os.path.abspath(a) for a in sys.argv[1:6])
    runs = int(sys.argv[6]) if len(sys.argv) == 7 else 7
    os.makedirs(work, exist_ok=True)
    qdk, photo = make_presentation(mkqdk, work)
    # Inside the control's one-pixel border, the fitted page's centre is the screen's centre less one
    # pixel at most; a point a little off the centre of a smooth region of the photo is used for both.
    where = (PAGE_W // 2, PAGE_H // 2)
    colour = expected_colour(photo, *where)
    pixel = ScreenPixel()
    if close(pixel.read(*where), colour):
        print("the screen already shows the photo's colour at the probe; choose another probe")
        return 1
    control_args = [container, "--ocx", ocx, "--file", os.path.basename(qdk),
                    "--page", "file:///" + subprocess.run(["winepath", "-w", os.path.join(work, "index.html")],
                                                          stdout=subprocess.PIPE, text=True).stdout.strip()
                    .replace("\\", "/"),
                    "--container", "%dx%d" % (PAGE_W, PAGE_H), "--run", "60000"]
    player_args = [player, qdk]
    # One warm-up of each: Wine's own start-up (the prefix, the fonts) is not what is measured.
    first_page_time(player_args, pixel, where, colour, work)
    first_page_time(control_args, pixel, where, colour, work)
    times = {"player": [], "control": []}
    for _ in range(runs):
        for name, args in (("player", player_args), ("control", control_args)):
            t = first_page_time(args, pixel, where, colour, work)
            if t is None:
                print("%s: the first page did not appear within 60 s" % name)
                return 1
            times[name].append(t)
    median = {name: statistics.median(values) for name, values in times.items()}
    for name in ("player", "control"):
        print("%-8s start to first page: median %.3f s over %d runs (%s)" % (
            name, median[name], runs, " ".join("%.3f" % t for t in times[name])))
    print("ratio control / player: %.2f" % (median["control"] / median["player"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
