#!/usr/bin/python3
"""End-to-end run of the control's pictures under Wine: the control sandrel.ocx in the test container
program shows a page with a picture of each format, an animated GIF and a panorama.

  - a PNG with alpha (Adam7), an LZW TIFF with predictor, a run-length TGA (small files made by
    ImageMagick, libtiff's tools and gifsicle, tests/control/data) drawn 1:1: equal to imgdump's decode
    of the same files (the PNG blended over the white page, within 1 level);
  - gifsicle's optimised GIF (three frames of 200 ms, looping three times) ends on its last frame,
    equal to imgdump's last frame;
  - an ImageMagick GIF of three frames of 500 ms looping for ever: every screenshot shows one of its
    frames, they follow one another in order, and the changes come about 500 ms apart, also while
    the panorama turns;
  - the panorama stands still without input, turns while the left button drags it and stops when
    the button is released.

usage: pictures_e2e.py OCX CONTAINER_EXE,IMGDUMP_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, compare.
Exits with 77 (skipped) when one is missing."""
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import (DEADLINE, Program, arguments, differing_pixels, finish, log, make_qdk,  # noqa: E402
                        metric, run, visible_windows, wait_for, window_geometry)

PAGE_W, PAGE_H = 480, 360
DATA = os.path.join(HERE, "data")
# Element places in page pixels: (file, x, y); the fixtures are 16 x 12.
STILLS = [("rgba_adam7.png", 60, 45), ("rgb_lzw.tif", 120, 45), ("rgb_rle.tga", 180, 45), ("anim.gif", 240, 45)]
LOOP_GIF = (300, 45, 48, 48)  # x, y, w, h
PANO = (0, 180, 480, 176)
FRAME_MS = 500
CONTAINER_RUN_MS = 600000  # the container's longest run; the scripts end it once they have seen enough


def fraction(value, size):
    return "%.6f" % (value / size)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def description():
    lines = ["presentation", 'title "Bilder"', "width %d" % PAGE_W, "height %d" % PAGE_H, "start Bilder", "",
             "page Bilder", "element UNIV", "left 0.0", "top 0.0", "width 1.0", "height 1.0", "bgcolor 0xFFFFFF"]

    def element(tag, x, y, w, h):
        lines.extend(["element " + tag, "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
                      "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H)])

    for name, x, y in STILLS:
        element("IMAG", x, y, 16, 12)
        lines.extend(["picture " + name, "imageflags 0x100"])
    element("IMAG", *LOOP_GIF)
    lines.extend(["picture loop.gif", "imageflags 0x100"])
    element("PANO", *PANO)
    lines.extend(["data 17 pano.tga", "dword 11 0x24", "dword 14 90"])
    return "\n".join(lines) + "\n"


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert", "compare"])
    container, imgdump, mkqdk = programs.split(",")
    return check(ocx, container, imgdump, mkqdk, work)


def check(ocx, container, imgdump, mkqdk, work):
    failures = []
    for name, _, _ in STILLS:
        subprocess.run(["cp", os.path.join(DATA, name), work], check=True)
    # The looping GIF: three solid frames of 48 x 48, 500 ms each; the panorama: rose enlarged, 24 bits.
    subprocess.run(["convert", "-size", "48x48", "-delay", str(FRAME_MS // 10), "-loop", "0",
                    "xc:#d02020", "xc:#20b040", "xc:#2040d0", os.path.join(work, "loop.gif")], check=True)
    subprocess.run(["convert", "rose:", "-resize", "720x360!", "-type", "TrueColor",
                    os.path.join(work, "pano.tga")], check=True)
    # References: imgdump's decode of every picture (GIF frames to numbered files).
    for name, _, _ in STILLS:
        out = os.path.join(work, "ref-" + os.path.splitext(name)[0] + ".pam")
        r = run(["/usr/lib/wine/wine64", imgdump, windows_path(os.path.join(work, name)), windows_path(out)])
        if r.returncode != 0:
            failures.append("imgdump %s: %s %s" % (name, r.stdout.strip(), r.stderr.strip()[-200:]))
    if failures:
        return finish(failures)
    make_qdk(mkqdk, work, "pictures", description())

    program = container_program(work, "container", [container, "--ocx", windows_path(ocx), "--file", "pictures.qdk",
                                                    "--page", windows_path(os.path.join(work, "page.html")),
                                                    "--container", "480x360"])
    try:
        wid = container_window()
        if wid is None:
            return finish(["the container's window did not appear (log %s)" % program.path])
        run(["xdotool", "mousemove", "0", "0"])
        origin = list(window_geometry(wid)[:2])

        grab = screen_grabber(work, origin)
        grab_pixels = pixel_grabber(origin)

        # The page's white background shows once the control has painted.
        if not wait_for(lambda: set(rgb(grab("corner", 2, 2, 8, 8))) == {0xFFFFFF}):
            return finish(["the control's page did not show its white background (log %s)" % program.path])
        # The page lies inside the control window's border, and the view is its client area: element
        # places may move by a pixel with the view's scale, so each picture is looked for within two
        # pixels of its place (its pixels are then compared exactly).
        def best(name, x, y):
            flat = flatten(work, name)
            least, where = None, None
            for dy in (1, 0, 2, -1, -2):
                for dx in (1, 0, 2, -1, -2):
                    # Blending rounds within a level; opaque pictures are exact.
                    fuzz = ["-fuzz", "0.5%"] if name.endswith(".png") else []
                    bad = int(metric("AE", grab("probe", x + dx, y + dy, 16, 12), flat, *fuzz))
                    if bad >= 0 and (least is None or bad < least):
                        least, where = bad, (dx, dy)
                    if least == 0:
                        return least, where
            return least, where


        # The looping GIF first: screenshots with their times, until enough frame changes were seen
        # closely enough to time them (a loaded machine may take long over a screenshot).
        colours = {0xD02020: 0, 0x20B040: 1, 0x2040D0: 2}

        def time_gif(when):
            samples = []  # (middle of the screenshot's time, its half width, the frame shown)
            start = time.time()
            # A loaded machine's slow screenshots place few changes closely enough: a long deadline.
            while time.time() - start < 3 * DEADLINE and len(gif_intervals(samples)) < 4:
                before = time.time()
                pixels = set(grab_pixels(LOOP_GIF[0] + 4, LOOP_GIF[1] + 4, LOOP_GIF[2] - 8, LOOP_GIF[3] - 8))
                after = time.time()
                if len(pixels) != 1 or next(iter(pixels)) not in colours:
                    failures.append("the looping GIF shows no single frame %s: %s"
                                    % (when, sorted("%06X" % p for p in pixels)[:4]))
                    return
                samples.append(((before + after) / 2, (after - before) / 2, colours[next(iter(pixels))]))
            # Two screenshots taken within a frame's time (from the first one's start to the second
            # one's end) see at most one change, so their frames follow.
            close = [(a, b) for a, b in zip(samples, samples[1:]) if (b[0] + b[1]) - (a[0] - a[1]) < FRAME_MS / 1000]
            if not all((b[2] - a[2]) % 3 in (0, 1) for a, b in close):
                failures.append("the GIF's frames came out of order %s: %s" % (when, [s[2] for s in samples]))
            gaps = gif_intervals(samples)
            log("GIF frame changes %s timed %d, intervals %s ms" % (when, len(gaps), [int(g) for g in gaps]))
            if len(gaps) < 4 or not (FRAME_MS * 0.7 <= statistics.median(gaps) <= FRAME_MS * 1.6):
                failures.append("the GIF's frames did not change every %d ms %s: %s"
                                % (FRAME_MS, when, [int(g) for g in gaps]))

        time_gif("with the panorama at rest")

        # The stills (the optimised GIF has ended on its last frame by now).
        for name, x, y in STILLS:
            bad, where = best(name, x, y)
            log("%s: %s pixels differ from imgdump's decode (at %+d,%+d)" % (name, bad, where[0], where[1]))
            if bad != 0:
                failures.append("%s differs from the decoder's pixels in %s pixels" % (name, bad))

        # The panorama: still without input, turned by a drag, still again after the release.
        a = grab("pano-a", *PANO)
        time.sleep(0.5)
        b = grab("pano-b", *PANO)
        if differing_pixels(a, b) != 0:
            failures.append("the panorama moved without input")
        cx, cy = origin[0] + PANO[0] + PANO[2] // 2, origin[1] + PANO[1] + PANO[3] // 2
        run(["xdotool", "mousemove", str(cx), str(cy), "mousedown", "1"])
        run(["xdotool", "mousemove", str(cx + 120), str(cy)])
        turned = wait_for(lambda: differing_pixels(b, grab("pano-c", *PANO)) >= PANO[2] * PANO[3] // 4)
        moved = differing_pixels(b, os.path.join(work, "pano-c.png"))
        # The drag's timer turns the panorama every 30 ms meanwhile: the GIF keeps its own pace.
        time_gif("while the panorama turns")
        run(["xdotool", "mouseup", "1"])
        run(["xdotool", "mousemove", "0", "0"])
        if not turned:
            failures.append("dragging did not turn the panorama (%d pixels changed)" % moved)
        # Released, the view comes to rest: two grabs 0.6 s apart alike (a view that keeps turning
        # never passes this).
        shots = []

        def resting():
            shots.append(grab("pano-%s" % "de"[len(shots) % 2], *PANO))
            if len(shots) > 1 and differing_pixels(shots[-2], shots[-1]) == 0:
                return True
            time.sleep(0.6)
            return False

        rested = wait_for(resting)
        log("panorama pixels changed by the drag: %d; at rest after the release: %s" % (moved, bool(rested)))
        if not rested:
            failures.append("the panorama kept turning after the button was released")
    finally:
        program.stop()
    return finish(failures)


def gif_intervals(samples):
    """The times (ms) between the GIF's frame changes seen in the screenshots, counting only changes
    placed within a frame's time by the two screenshots around them, with no gap between screenshots
    long enough to hide a further change."""
    intervals, last = [], None  # last: the time of the last well-placed change
    for a, b in zip(samples, samples[1:]):
        if b[0] - a[0] >= FRAME_MS / 1000:
            last = None
        if a[2] != b[2]:
            when = (a[0] + b[0]) / 2
            placed = (b[0] + b[1]) - (a[0] - a[1]) <= FRAME_MS / 1000 and (b[2] - a[2]) % 3 == 1
            if placed and last is not None:
                intervals.append((when - last) * 1000)
            last = when if placed else None
    return intervals


def flatten(work, name):
    """imgdump's decode of a picture (a GIF's last frame) over white, as WORK/flat-<name>.png."""
    stem = os.path.splitext(name)[0]
    ref = os.path.join(work, "ref-anim-2.pam" if name == "anim.gif" else "ref-" + stem + ".pam")
    flat = os.path.join(work, "flat-" + stem + ".png")
    subprocess.run(["convert", ref, "-background", "white", "-flatten", "-depth", "8", "PNG24:" + flat], check=True)
    return flat


def container_program(work, tag, args, env=None):
    """The test container started with `args` (the control, file, page, size), allowed a long run that
    ends early once end_container() asks it to: a slow machine gets the time it needs, a fast one does
    not wait it out. Its log is WORK/<tag>.log; `env` as for Program."""
    stop = os.path.join(work, "stop-%s" % tag)
    if os.path.exists(stop):
        os.remove(stop)
    program = Program(work, tag, args + ["--run", str(CONTAINER_RUN_MS), "--until", windows_path(stop)], env=env)
    program.stop_file = stop
    return program


def end_container(program):
    """Asks the container to end its run (it then releases the control) and waits for it; whether it
    ended in time."""
    open(program.stop_file, "w").close()
    return program.wait(DEADLINE) is not None


def container_window():
    """The id of the test container's window once it shows, or None."""
    ids = wait_for(lambda: visible_windows("^Sandrel test container$"))
    return ids[0] if ids else None


def screen_grabber(work, origin):
    """grab(name, x, y, w, h): that part of the screen, relative to `origin`, as WORK/name.png."""
    def grab(name, x, y, w, h):
        path = os.path.join(work, name + ".png")
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, origin[0] + x, origin[1] + y),
                        "+repage", "-depth", "8", "PNG24:" + path], check=True)
        return path
    return grab


class _XImageFuncs(ctypes.Structure):
    _fields_ = [(name, ctypes.c_void_p) for name in
                ("create_image", "destroy_image", "get_pixel", "put_pixel", "sub_image", "add_pixel")]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("f", _XImageFuncs)]


def _x_reader():
    """pixels(x, y, w, h) in screen coordinates through Xlib in this process (a screenshot in well under
    a millisecond, without a program start), or None when Xlib or the display is not usable."""
    try:
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    except OSError:
        return None
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        return None
    root = x11.XDefaultRootWindow(display)
    z_pixmap, all_planes = 2, 0xFFFFFFFF

    def pixels(x, y, w, h):
        image = x11.XGetImage(display, root, x, y, w, h, all_planes, z_pixmap)
        if not image:
            raise RuntimeError("XGetImage failed for %dx%d+%d+%d" % (w, h, x, y))
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0 or im.red_mask != 0xFF0000 or im.blue_mask != 0xFF:
                raise RuntimeError("the screen is not 24-bit colour in 32-bit little-endian pixels")
            data = ctypes.string_at(im.data, im.bytes_per_line * h)
            out = []
            for row in range(h):
                line = data[row * im.bytes_per_line:row * im.bytes_per_line + 4 * w]
                out.extend(line[i + 2] << 16 | line[i + 1] << 8 | line[i] for i in range(0, 4 * w, 4))
            return out
        finally:
            ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(_XImage))(image.contents.f.destroy_image)(image)
    return pixels


def pixel_grabber(origin):
    """pixels(x, y, w, h): that part of the screen, relative to `origin`, as 0xRRGGBB numbers row by row.
    Through Xlib in this process where it can (quick enough to sample an animation on a loaded machine,
    where a program start for each screenshot can take longer than a frame), else through `import`."""
    reader = _x_reader()

    def pixels(x, y, w, h):
        if reader is not None:
            return reader(origin[0] + x, origin[1] + y, w, h)
        r = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, origin[0] + x, origin[1] + y),
                            "+repage", "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True)
        data = r.stdout
        return [data[i] << 16 | data[i + 1] << 8 | data[i + 2] for i in range(0, len(data) - 2, 3)]
    return pixels


def rgb(path):
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True)
    data = r.stdout
    return [data[i] << 16 | data[i + 1] << 8 | data[i + 2] for i in range(0, len(data) - 2, 3)]


if __name__ == "__main__":
    sys.exit(main())
