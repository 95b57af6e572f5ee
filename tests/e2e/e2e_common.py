"""Shared pieces of the end-to-end scripts: the real programs under Wine on an X display without a
window manager, driven with xdotool and watched with ImageMagick.

  - arguments(): the three command-line arguments, or the exit (2: usage, 77: skipped) when the
    display, wine64 or a needed tool is missing;
  - Program: a Windows program under Wine with its output in a log file; Player: sandrel.exe on one
    presentation, with its window, its geometry and screenshots of it;
  - make_qdk(): a presentation description written to the work folder and built with mkqdk;
  - differing_pixels(), metric(), crop(), rgb_pixels(): comparisons and crops with ImageMagick;
  - visible_windows(), click(), key(): windows found by title, input to a window;
  - wait_for(): a condition polled until it holds or a generous deadline passes (never a fixed sleep
    before a check: a loaded machine may need far longer than an idle one);
  - finish(): the failures reported and the exit code.

Imported by the scripts beside it (they put their own folder first on sys.path)."""
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree

SKIP = 77
WINE = "/usr/lib/wine/wine64"


def log(*words):
    print("e2e:", *words, flush=True)


def run(args, timeout=None):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)


def arguments(doc, tools):
    """The three command-line arguments; exits with 2 (usage) or SKIP when the display, wine64 or one of
    `tools` is missing."""
    if len(sys.argv) != 4:
        print(doc)
        sys.exit(2)
    if not os.environ.get("DISPLAY") or not os.path.exists(WINE):
        log("skipped: no display or no wine64")
        sys.exit(SKIP)
    for tool in tools:
        if shutil.which(tool) is None:
            log("skipped: %s is missing" % tool)
            sys.exit(SKIP)
    first, second, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    return first, second, work


def make_qdk(mkqdk, work, name, text):
    """Writes the description `text` to WORK/name.txt and builds WORK/name.qdk from it with mkqdk."""
    src = os.path.join(work, name + ".txt")
    qdk = os.path.join(work, name + ".qdk")
    with open(src, "w") as f:
        f.write(text)
    subprocess.run([mkqdk, src, qdk], check=True)
    return qdk


# The deadline for anything a program must show or do: far above what an idle machine needs, so that
# only a real fault, not a loaded machine, runs into it.
DEADLINE = 30


def wait_for(check, timeout=DEADLINE, interval=0.2):
    """Calls check() until it returns a true value or `timeout` seconds have passed; returns its last
    value (a false one when the condition never held)."""
    end = time.time() + timeout
    while True:
        value = check()
        if value or time.time() >= end:
            return value
        time.sleep(interval)


def finish(failures):
    for f in failures:
        log("FAILED:", f)
    return 1 if failures else 0


class Program:
    """A Windows program started under Wine, its output in WORK/<tag>.log; `env` holds variables set for
    it beside the inherited ones (Wine's debug channels, its DLL overrides)."""

    def __init__(self, work, tag, args, stdout=None, env=None):
        self.path = os.path.join(work, "%s.log" % tag)
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen([WINE] + args, stdout=stdout or self.out, stderr=self.out, text=True,
                                     env=dict(os.environ, **env) if env else None)

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()


def visible_windows(name):
    """The ids of the visible windows whose title matches the regular expression `name`."""
    return run(["xdotool", "search", "--onlyvisible", "--name", name]).stdout.split()


def window_geometry(wid):
    """The window's place and size on the screen: x, y, width, height."""
    r = run(["xdotool", "getwindowgeometry", "--shell", wid])
    values = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Player(Program):
    """sandrel.exe on one presentation (or none); its log is WORK/player-<tag>.log."""

    def __init__(self, exe, qdk, work, tag):
        """qdk None: the player started without a file."""
        super().__init__(work, "player-" + tag, [exe] + ([qdk] if qdk else []))
        self.work, self.tag = work, tag

    def window(self, title, timeout=DEADLINE, size=None):
        """The id of the visible window titled exactly `title` (and of `size`, a (width, height) pair,
        when given: a presentation with a window colour has a background window of the same title,
        which may show first), None when none appears in time or the player ended."""
        end = time.time() + timeout
        while time.time() < end:
            ids = visible_windows("^%s$" % title)
            if size is not None:
                ids = [i for i in ids if window_geometry(i)[2:] == tuple(size)]
            if ids:
                return ids[0]
            if self.proc.poll() is not None:
                return None
            time.sleep(0.3)
        return None

    geometry = staticmethod(window_geometry)

    def shot(self, wid, name):
        """The window's pixels now, as WORK/shot-<tag>-<name>.png (8 bits a channel)."""
        x, y, w, h = window_geometry(wid)
        full = os.path.join(self.work, "screen-%s.png" % self.tag)
        path = os.path.join(self.work, "shot-%s-%s.png" % (self.tag, name))
        subprocess.run(["import", "-window", "root", full], check=True)
        subprocess.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                        "PNG24:" + path], check=True)
        return path


def metric(kind, a, b, *extra):
    """ImageMagick's compare metric `kind` of two pictures (inf for equal ones under PSNR), -1 when
    compare gives no number."""
    r = run(["compare", "-metric", kind] + list(extra) + [a, b, "null:"])
    try:
        word = r.stderr.split()[0]
        return float("inf") if word == "inf" else float(word)
    except (ValueError, IndexError):
        return -1.0


def differing_pixels(a, b):
    """The number of pixels in which two pictures differ (compare's AE), -1 when compare fails."""
    value = metric("AE", a, b)
    return -1 if value == float("inf") else int(value)


def crop(path, x, y, w, h, out):
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", out], check=True)
    return out


def rgb_values(data):
    """Raw 8-bit RGB bytes as 0xRRGGBB numbers."""
    return [data[i] << 16 | data[i + 1] << 8 | data[i + 2] for i in range(0, len(data) - 2, 3)]


def rgb_pixels(path):
    """A picture's pixels row by row as 0xRRGGBB numbers."""
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True)
    return rgb_values(r.stdout)


def click(wid, x, y):
    """A left click at (x, y) inside the window."""
    wx, wy, _, _ = window_geometry(wid)
    run(["xdotool", "mousemove", str(wx + x), str(wy + y)])
    time.sleep(0.2)
    run(["xdotool", "click", "1"])


def key(wid, name):
    """Focuses the window and presses the key `name` (xdotool's key names)."""
    run(["xdotool", "windowfocus", "--sync", wid])
    run(["xdotool", "key", name])
