#!/usr/bin/python3
"""End-to-end run of the control sandrel.ocx under Wine, in the tests' own OLE container.

  - registration: regsvr32 writes the class, its server (this module's own path, apartment threaded),
    its ProgIDs; the container creates the control by its ProgID; regsvr32 /u removes every key;
  - a page opened from a file address: the control's window pixels equal the player's rendering of the
    same presentation (AE 0 inside the window's border);
  - a page served over http by Python's http.server: the presentation and its linked JPEG picture are
    fetched from the folder of the page (both requests are seen by the server), and the picture is
    shown;
  - a presentation that is not there: DoVerb fails and no window appears.

usage: control_e2e.py OCX CONTAINER_EXE PLAYER_EXE MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert, compare, cjpeg.
Exits with 77 (skipped) when one is missing."""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import SKIP, WINE, Player, crop, differing_pixels, finish, log, make_qdk, metric, run, wait_for  # noqa: E402

CLASS_ID = "{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}"
PROGID = "Sandrel.FULL.2"
PAGE_W, PAGE_H = 320, 240
TITLE = "E2E control"
WATCH_DEADLINE = 60  # seconds the container may take to show what a check waits for
CONTAINER_TITLE = "Sandrel test container"


def description(extra="", size=(PAGE_W, PAGE_H)):
    return ("presentation\n title \"%s\"\n width %d\n height %d\n bgcolor 0x203040\n start One\n"
            "page One\n"
            "element UNIV\n left 0.1\n top 0.1\n width 0.5\n height 0.4\n bgcolor 0xC08040\n"
            " border 0x100 0.0125 0xC0D8F0 0x102030\n"
            "element UNIV\n left 0.55\n top 0.45\n width 0.35\n height 0.45\n circle 0.72 0.68 0.16 0.2\n bgcolor 0x40A060\n"
            "%s" % (TITLE, size[0], size[1], extra))


def winpath(path):
    return run(["winepath", "-w", path]).stdout.strip()


def file_address(path):
    return "file:///" + winpath(path).replace("\\", "/")


class Container:
    """The test container on one page; its printed results as a dict of first word -> rest of line.

    watch: a test of the screen (the path of a screenshot -> bool). The container then runs until the
    screen passes it (screenshots taken one after another, up to a generous deadline) and is told to end
    through its --until file; `shot` is the last screenshot taken (None when the control's window never
    appeared)."""

    def __init__(self, exe, work, tag, args, watch=None):
        self.log = os.path.join(work, "container-%s.log" % tag)
        stop = os.path.join(work, "stop-%s" % tag)
        if os.path.exists(stop):
            os.remove(stop)
        if watch is not None:
            args = args + ["--run", str(WATCH_DEADLINE * 1000), "--until", winpath(stop)]
        with open(self.log, "w") as out:
            proc = subprocess.Popen([WINE, exe] + args, stdout=out, stderr=subprocess.STDOUT)
            self.shot = None
            if watch is not None:
                self.shot = self._watch(work, tag, watch, proc)
                open(stop, "w").close()
            try:
                proc.wait(timeout=WATCH_DEADLINE + 90)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        with open(self.log) as f:
            self.lines = [line.strip() for line in f]
        self.results = {}
        for line in self.lines:
            word, _, rest = line.partition(" ")
            self.results.setdefault(word, rest)

    def _watch(self, work, tag, watch, proc):
        """Screenshots, once the container has printed the control's window, until one passes `watch`
        or the deadline passes; the last one (None when the window was not printed in time)."""
        full = os.path.join(work, "screen-%s.png" % tag)
        end = time.time() + WATCH_DEADLINE
        shown = False
        while time.time() < end and proc.poll() is None:
            if not shown:
                with open(self.log) as f:
                    shown = any(line.startswith("child ") for line in f)
            if shown:
                subprocess.run(["import", "-window", "root", full], check=True)
                if watch(full):
                    return full
            time.sleep(0.2)
        return full if shown and os.path.exists(full) else None

    def result(self, word):
        return self.results.get(word, "").split(" ")[0]

    def child(self):
        """(x, y, w, h) of the control's window in the container, None when there is none."""
        line = self.results.get("child", "none")
        if line == "none":
            return None
        fields = dict(part.split("=", 1) for part in line.split(" ") if "=" in part)
        return tuple(int(v) for v in fields["rect"].split(","))


def check_registration(ocx, container, work, page, failures):
    ocx_win = winpath(ocx)
    r = run([WINE, "regsvr32", "/s", ocx_win], timeout=120)
    if r.returncode != 0:
        failures.append("regsvr32 failed (%d): %s" % (r.returncode, r.stderr.strip()[-300:]))
        return
    expected = [
        ("HKCR\\CLSID\\%s" % CLASS_ID, None, "Sandrel activeX control"),
        ("HKCR\\CLSID\\%s\\InprocServer32" % CLASS_ID, None, ocx_win),
        ("HKCR\\CLSID\\%s\\InprocServer32" % CLASS_ID, "ThreadingModel", "Apartment"),
        ("HKCR\\CLSID\\%s\\ProgID" % CLASS_ID, None, PROGID),
        ("HKCR\\CLSID\\%s\\VersionIndependentProgID" % CLASS_ID, None, "Sandrel.FULL"),
        ("HKCR\\%s" % PROGID, None, "Sandrel activeX control"),
        ("HKCR\\%s\\CLSID" % PROGID, None, CLASS_ID),
    ]
    for key, name, value in expected:
        args = [WINE, "reg", "query", key] + (["/v", name] if name else ["/ve"])
        r = run(args, timeout=60)
        if r.returncode != 0 or value.lower() not in r.stdout.lower():
            failures.append("after regsvr32, %s %s is not %r: %s" % (key, name or "(default)", value,
                                                                       r.stdout.strip()[-200:]))
    c = Container(container, work, "progid", ["--progid", PROGID, "--file", "page.qdk", "--page", page,
                                              "--run", "500"])
    if c.result("CreateInstance") != "0x00000000" or c.result("DoVerb") != "0x00000000" or c.child() is None:
        failures.append("the control made by its ProgID did not show the page: %s" % " | ".join(c.lines[:8]))
    r = run([WINE, "regsvr32", "/s", "/u", ocx_win], timeout=120)
    if r.returncode != 0:
        failures.append("regsvr32 /u failed (%d)" % r.returncode)
    for key in ("HKCR\\CLSID\\%s" % CLASS_ID, "HKCR\\%s" % PROGID):
        if run([WINE, "reg", "query", key], timeout=60).returncode == 0:
            failures.append("after regsvr32 /u, %s is still there" % key)
    log("registration checked")


def player_reference(player_exe, player_qdk, work, failures):
    """The player's window on the presentation, sized to the control's client area (inside its one-pixel
    border) so that both fit the page to the same rectangle, once its pixels have settled; None on
    failure."""
    player = Player(player_exe, player_qdk, work, "page")
    try:
        wid = player.window(TITLE)
        if wid is None:
            failures.append("the player's window did not appear")
            return None
        run(["xdotool", "windowsize", "--sync", wid, str(PAGE_W - 2), str(PAGE_H - 2)])
        if not wait_for(lambda: player.geometry(wid)[2:] == (PAGE_W - 2, PAGE_H - 2)):
            failures.append("the player's window could not be sized to %dx%d" % (PAGE_W - 2, PAGE_H - 2))
            return None
        shots = []

        def settled():  # two shots in a row alike, the second taken after the resize was seen
            shots.append(player.shot(wid, "page-%d" % (len(shots) % 2)))
            return len(shots) > 1 and differing_pixels(shots[-2], shots[-1]) == 0

        if not wait_for(settled, interval=0.3):
            failures.append("the player's window did not settle after its resize")
            return None
        return crop(shots[-1], 0, 0, PAGE_W - 2, PAGE_H - 2, os.path.join(work, "player-page.png"))
    finally:
        player.stop()


def check_pixels(container, player_exe, player_qdk, work, page, failures):
    """The control's client area against the player's window on the same presentation."""
    reference = player_reference(player_exe, player_qdk, work, failures)
    if reference is None:
        return
    ours = os.path.join(work, "control-page.png")
    # The same pixels, but for the anti-aliasing of edges that fall between pixels once the page is
    # fitted to the smaller client area (the control rounds the left and top edge of a rectangle
    # before drawing; the player draws its coverage): at most 0.5% of the pixels, all of them edges.
    # Inside its one-pixel border the window shows the page from its top left corner.
    def compare(shot):
        crop(shot, 1, 1, PAGE_W - 2, PAGE_H - 2, ours)
        diff, psnr = differing_pixels(ours, reference), metric("PSNR", ours, reference)
        return diff, psnr, 0 <= diff <= (PAGE_W - 2) * (PAGE_H - 2) // 200 and psnr >= 30

    c = Container(container, work, "file", ["--ocx", OCX, "--file", "page.qdk", "--page", page,
                                            "--container", "640x480"], watch=lambda shot: compare(shot)[2])
    if c.result("DoVerb") != "0x00000000" or c.child() is None or c.shot is None:
        failures.append("the control did not show the page from a file address: %s" % " | ".join(c.lines[:10]))
        return
    x, y, w, h = c.child()
    if (w, h) != (PAGE_W, PAGE_H) or (x, y) != (0, 0):
        failures.append("the control's window is %dx%d at %d,%d, not the page's size at 0,0" % (w, h, x, y))
        return
    diff, psnr, alike = compare(c.shot)
    if not alike:
        failures.append("the control's page differs from the player's in %d pixels, PSNR %.1f dB (%s, %s)"
                        % (diff, psnr, ours, reference))
    else:
        log("control pixels equal the player's but for %d edge pixels (PSNR %.1f dB)" % (diff, psnr))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, fmt, *args):
        QuietHandler.requests.append(self.path)


def check_http(container, work, failures):
    """The page, its presentation and the linked picture served over http from 127.0.0.1."""
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "show"), exist_ok=True)
    photo = os.path.join(site, "show", "photo.jpg")
    subprocess.run(["convert", "-size", "160x120", "gradient:#2060C0-#F0E040", "ppm:" + photo + ".ppm"], check=True)
    with open(photo, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "95", photo + ".ppm"], stdout=out, check=True)
    extra = ("element IMAG\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n imageflags 0x200\n"
             " linkpicture photo.jpg\n")
    qdk = make_qdk(MKQDK, os.path.join(site, "show"), "page", description(extra))
    with open(os.path.join(site, "show", "index.html"), "w") as f:
        f.write("<html><body><object classid=\"clsid:%s\"></object></body></html>\n" % CLASS_ID[1:-1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=site))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        page = "http://127.0.0.1:%d/show/index.html" % server.server_address[1]
        reference = crop(photo, 40, 30, 80, 60, os.path.join(work, "http-photo-ref.png"))
        shown = os.path.join(work, "http-photo.png")

        def picture_psnr(shot):  # the picture's middle, against the JPEG decoded by ImageMagick (libjpeg)
            crop(shot, 1 + PAGE_W // 4 + 40, 1 + PAGE_H // 4 + 30, 80, 60, shown)
            return metric("PSNR", shown, reference)

        c = Container(container, work, "http", ["--ocx", OCX, "--file", "page.qdk", "--page", page,
                                                "--container", "640x480"], watch=lambda shot: picture_psnr(shot) >= 30)
    finally:
        server.shutdown()
    if c.result("DoVerb") != "0x00000000" or c.child() is None or c.shot is None:
        failures.append("the control did not show the page over http: %s" % " | ".join(c.lines[:10]))
        return
    for wanted in ("/show/page.qdk", "/show/photo.jpg"):
        if wanted not in QuietHandler.requests:
            failures.append("the server was not asked for %s (asked: %s)" % (wanted, QuietHandler.requests))
    psnr = picture_psnr(c.shot)
    if psnr < 30:
        failures.append("the linked picture over http is not shown (PSNR %.1f dB)" % psnr)
    else:
        log("http: presentation and linked picture fetched, picture shown (PSNR %.1f dB)" % psnr)


def check_missing(container, work, page, failures):
    c = Container(container, work, "missing", ["--ocx", OCX, "--file", "missing.qdk", "--page", page,
                                               "--run", "300"])
    if c.result("DoVerb") in ("", "0x00000000") or c.child() is not None:
        failures.append("a missing presentation was not reported: %s" % " | ".join(c.lines[:10]))


def main():
    global OCX, MKQDK
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY") or not os.path.exists(WINE):
        log("skipped: no display or no wine64")
        return SKIP
    for tool in ("xdotool", "import", "convert", "compare", "cjpeg", "winepath"):
        if shutil.which(tool) is None:
            log("skipped: %s is missing" % tool)
            return SKIP
    OCX, container, player_exe, MKQDK, work = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    qdk = make_qdk(MKQDK, work, "page", description())
    player_qdk = qdk
    page = file_address(os.path.join(work, "index.html"))
    failures = []
    check_pixels(container, player_exe, player_qdk, work, page, failures)
    check_http(container, work, failures)
    check_missing(container, work, page, failures)
    check_registration(OCX, container, work, page, failures)
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
