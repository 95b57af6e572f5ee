#!/usr/bin/python3
"""The authoring guide (docs/authoring.md) as a user follows it without a display: the scripts
scripts/mkqdk.sh, play.sh, control.sh and package.sh each run their program under Wine on a private
Xvfb screen, with the Wine prefix of a build folder in the work folder (so the tests' own prefix and
display are left alone).

  - every block of the guide marked sh runs as it is written, in a work folder that holds the
    guide's files and the repository's scripts, and ends with exit code 0; then what the guide says
    of it holds: first.qdk's screenshot shows the red rectangle, the control's screenshot of the
    form shows the page, the album becomes holiday.exe (a program) and stays as it was;
  - every example marked mkqdk-control is shown by scripts/control.sh without an error box, and its
    screenshot meets the expectation stated in EXPECT below (the frames of the form's fields, the
    tickers' texts against their bands, the movies, the panoramas); the sounds example's tune is
    played (ALSA's file plugin, configured in the work folder's home, records it);
  - a page of one's own with the control's OBJECT is shown over http (--http), its presentation
    fetched from the served folder;
  - a missing --page makes the tests' container print its usage and exit 2;
  - albums, presentations and pages that are wrong: each script exits 1 and says which file and why.

usage: guide_scripts_e2e.py SANDREL,TOLVANE,OCX,CONTAINER,CORVATT MKQDK WORK_FOLDER
Needs wine64, Xvfb, xdotool, ImageMagick and ffmpeg. Exits with 77 (skipped) when one is missing."""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import authoring_examples  # noqa: E402
import e2e_common as e2e  # noqa: E402

# Where the scripts find the programs: the layout of a Windows build folder.
LAYOUT = ("player/sandrel.exe", "player/tolvane.scr", "control/sandrel.ocx",
          "tests/control/win/control_container.exe", "packager/corvatt.exe")

# Per control example, what its screenshot (the control's window, the page fitted inside its
# one-pixel border) must show: ("frame", x0, y0, x1, y1): the left edge of that element (fractions
# of the page) is drawn, not left in the white of the page; ("ink", x0, y0, x1, y1, colour, share):
# at least `share` of the rectangle's pixels differ from the colour by more than a quarter of the
# scale (text, pictures, movies); ("plain", x0, y0, x1, y1, colour): nearly all of them have it;
# ("light", x0, y0, x1, y1, count): at least that many light pixels (a light text on a dark band).
EXPECT = {
    "flash": [("plain", 0.02, 0.02, 0.98, 0.08, 0xFFFFFF)],  # the page (no Flash control), no error box
    "forms": [("frame", 0.05, 0.35, 0.45, 0.45), ("frame", 0.5, 0.05, 0.9, 0.15), ("frame", 0.5, 0.2, 0.9, 0.6),
              ("ink", 0.05, 0.05, 0.35, 0.15, 0xFFFFFF, 0.04)],  # the button's frame and caption
    # The first ticker's text (some 800 pixels, 1 pixel a frame, at most 100 frames a second, entering
    # from the right) covers part of its band from the first second to the twelfth at least; the
    # second's enters from the left.
    "ticker": [("light", 0.0, 0.86, 1.0, 0.96, 150), ("ink", 0.0, 0.73, 1.0, 0.83, 0xFFFFFF, 0.01),
               ("ink", 0.07, 0.52, 0.23, 0.68, 0xFFFFFF, 0.5)],
    "movies": [("ink", 0.1, 0.15, 0.55, 0.6, 0x1E3A5A, 0.5), ("ink", 0.68, 0.33, 0.92, 0.57, 0x1E3A5A, 0.5)],
    "sounds": [("ink", 0.35, 0.35, 0.65, 0.65, 0x203040, 0.9)],
    "panorama": [("ink", 0.08, 0.08, 0.92, 0.62, 0x000000, 0.9), ("ink", 0.32, 0.72, 0.68, 0.93, 0x000000, 0.9)],
}
SECONDS = 4  # each control example's time on the screen before its screenshot


def near(a, b, limit=64):
    return all(abs((a >> s & 0xFF) - (b >> s & 0xFF)) <= limit for s in (0, 8, 16))


def region(shot, work, box):
    """The pixels of a rectangle given in fractions of the shot's size."""
    w, h = (int(v) for v in e2e.run(["identify", "-format", "%w %h", shot]).stdout.split())
    x0, y0, x1, y1 = box
    return e2e.rgb_pixels(e2e.crop(shot, int(x0 * w), int(y0 * h), max(1, int((x1 - x0) * w)),
                                   max(1, int((y1 - y0) * h)), os.path.join(work, "region.png")))


def check_shot(name, shot, work, failures):
    for step in EXPECT[name]:
        kind, box = step[0], step[1:5]
        if kind == "frame":
            x0, y0, _, y1 = box
            pixels = region(shot, work, (x0 - 0.002, y0 + 0.01, x0 + 0.006, y1 - 0.01))
            drawn = sum(1 for p in pixels if not near(p, 0xFFFFFF, 24))
            ok = drawn >= len(pixels) // 5
            what = "%d of %d pixels drawn at its left edge" % (drawn, len(pixels))
        elif kind in ("ink", "plain"):
            colour = step[5]
            pixels = region(shot, work, box)
            differ = sum(1 for p in pixels if not near(p, colour))
            ok = differ >= step[6] * len(pixels) if kind == "ink" else differ <= len(pixels) // 10
            what = "%d of %d pixels differ from 0x%06X" % (differ, len(pixels), colour)
        else:
            pixels = region(shot, work, box)
            light = sum(1 for p in pixels if min(p >> 16, p >> 8 & 0xFF, p & 0xFF) >= 0xB0)
            ok = light >= step[5]
            what = "%d light pixels" % light
        if not ok:
            failures.append("%s: %s at %s: %s" % (name, kind, box, what))
    e2e.log("%s: shown as the guide says" % name)


class Guide:
    def __init__(self, programs, mkqdk, work):
        self.work = work
        shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
        os.makedirs(work, exist_ok=True)
        # The repository's scripts beside the guide's files, as in the repository's folder.
        scripts = os.path.join(work, "scripts")
        if not os.path.lexists(scripts):
            os.symlink(os.path.join(ROOT, "scripts"), scripts)
        build = os.path.join(work, "build")
        for path, program in zip(LAYOUT, programs):
            link = os.path.join(build, path)
            os.makedirs(os.path.dirname(link), exist_ok=True)
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(os.path.abspath(program), link)
        ferrow = os.path.join(build, "packager", "ferrow.dll")
        if not os.path.lexists(ferrow):
            os.symlink(os.path.join(os.path.dirname(os.path.abspath(programs[4])), "ferrow.dll"), ferrow)
        # A home whose ALSA configuration records what is played into a file.
        self.home = os.path.join(work, "home")
        self.capture = os.path.join(self.home, "capture.raw")
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' % self.capture)
        self.env = dict(os.environ, SANDREL_BUILD=build, SANDREL_MKQDK=os.path.abspath(mkqdk), HOME=self.home)
        for name in ("DISPLAY", "WINEPREFIX"):
            self.env.pop(name, None)
        # The guide's examples as the reader writes them: NAME.txt.
        for fence in ("mkqdk", "mkqdk-control", "mkqdk-built"):
            for name, text in authoring_examples.examples(fence=fence):
                with open(os.path.join(work, name + ".txt"), "w", encoding="utf-8") as f:
                    f.write(text)

    def run(self, command, what):
        r = subprocess.run(["bash", "-e", "-c", command], cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=600)
        if r.returncode != 0:
            e2e.log("%s: exit %d\n%s" % (what, r.returncode, r.stdout[-3000:]))
        return r.returncode

    def commands(self, failures):
        blocks = authoring_examples.commands()
        if len(blocks) < 3:
            failures.append("the guide has %d blocks of commands, not the three of first, forms and the album"
                            % len(blocks))
        for block in blocks:
            code = self.run(block, block.splitlines()[-1])
            if code != 0:
                failures.append("the guide's commands %r ended with exit code %d" % (block.strip(), code))
        checks = [("out/play-first.png", lambda p: near(self.pixel(p, 0.5, 0.5), 0xE03020, 16),
                   "the player's screenshot of first.qdk shows its red rectangle"),
                  ("out/control-forms.png", lambda p: near(self.pixel(p, 0.02, 0.95), 0xFFFFFF, 16),
                   "the control's screenshot of forms.qdk shows the white page"),
                  ("holiday.exe", lambda p: open(p, "rb").read(2) == b"MZ", "package.sh wrote the program"),
                  ("holiday", lambda p: sorted(os.listdir(p)) == ["album.r4v", "rose.jpg", "rose.jpx", "wizard.jpg",
                                                                  "wizard.jpx"],
                   "the album and its photos are as they were")]
        for path, holds, what in checks:
            full = os.path.join(self.work, path)
            if not os.path.exists(full) or not holds(full):
                failures.append("after the guide's commands: not so: " + what)
            else:
                e2e.log(what)

    def own_page(self, failures):
        """A page of the user's own over http: control.sh reads its OBJECT's FileName, serves the
        page's folder and the control fetches the presentation from there."""
        site = os.path.join(self.work, "site")
        os.makedirs(site, exist_ok=True)
        shutil.copy(os.path.join(self.work, "first.qdk"), site)
        with open(os.path.join(site, "page.html"), "w") as f:
            f.write('<html><body><object classid="clsid:0" width="480" height="360">\n'
                    '<param name="FileName" value="first.qdk">\n<param name="Width" value="480">\n'
                    '<param name="Height" value="360">\n</object></body></html>\n')
        shot = os.path.join(self.work, "out", "control-page.png")
        code = self.run("scripts/control.sh --http --seconds 2 --shot out/control-page.png site/page.html", "own page")
        log = os.path.join(self.work, "build", "logs", "control-http.log")
        served = os.path.exists(log) and "GET /first.qdk" in open(log).read()
        if code != 0 or not served or not os.path.exists(shot) or not near(self.pixel(shot, 0.5, 0.5), 0xE03020, 16):
            failures.append("control.sh --http site/page.html: exit %d, first.qdk served: %s, the red rectangle shown: %s"
                            % (code, served, os.path.exists(shot) and near(self.pixel(shot, 0.5, 0.5), 0xE03020, 16)))
        else:
            e2e.log("control.sh --http showed the page of one's own with first.qdk fetched over http")

    def refusals(self, failures):
        """What a user gets wrong: each script ends with exit code 1 and one line that names the file
        and the reason, and leaves the user's files as they were."""
        broken = os.path.join(self.work, "broken")
        os.makedirs(broken, exist_ok=True)
        shutil.copy(os.path.join(self.work, "holiday", "rose.jpg"), broken)
        cut = open(os.path.join(self.work, "first.qdk"), "rb").read()
        with open(os.path.join(broken, "cut.qdk"), "wb") as f:
            f.write(cut[:len(cut) // 2])
        with open(os.path.join(broken, "none.html"), "w") as f:
            f.write('<object classid="clsid:0"><param name="FileName" value="none.qdk"></object>\n')
        albums = {"no-time.r4v": b"rose.jpg\r\n", "missing.r4v": b"rose.jpg,4000\r\nwizard.jpg,4000\r\n",
                  "gap.r4v": b"rose.jpg,4000\r\n\r\nrose.jpg,2000\r\n"}
        for name, text in albums.items():
            with open(os.path.join(broken, name), "wb") as f:
                f.write(text)
        cases = [("scripts/package.sh broken/no-time.r4v out/x.exe", "broken/no-time.r4v line 1: no comma behind"),
                 ("scripts/package.sh broken/missing.r4v out/x.exe",
                  "broken/missing.r4v line 2: the photo wizard.jpg is not there"),
                 ("scripts/package.sh broken/gap.r4v out/x.exe", "broken/gap.r4v line 2: an empty line between photos"),
                 ("scripts/control.sh --seconds 2 broken/cut.qdk",
                  "did not show cut.qdk: the control could not open cut.qdk (DoVerb 0x80004005)"),
                 ("scripts/control.sh --seconds 2 broken/none.html", "the control found no none.qdk at the page's"),
                 ("scripts/play.sh --seconds 2 broken/cut.qdk", "an error box or the script error dialog")]
        before = {name: open(os.path.join(broken, name), "rb").read() for name in os.listdir(broken)}
        for command, said in cases:
            r = subprocess.run(["bash", "-c", command], cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=600)
            if r.returncode != 1 or said not in r.stdout:
                failures.append("%s: exit %d, expected 1 and %r in %r" % (command, r.returncode, said, r.stdout[-2000:]))
            else:
                e2e.log("%s: refused, %r" % (command, said))
        after = {name: open(os.path.join(broken, name), "rb").read() for name in os.listdir(broken)}
        if after != before or os.path.exists(os.path.join(self.work, "out", "x.exe")):
            failures.append("the refused files were changed or an output was written")

    def pixel(self, shot, x, y):
        pixels = region(shot, self.work, (x, y, x + 0.001, y + 0.001))
        return pixels[0] if pixels else -1

    def control_examples(self, failures):
        examples = authoring_examples.examples(fence="mkqdk-control")
        missing = sorted(set(EXPECT) - {name for name, _ in examples})
        if missing:
            failures.append("the guide lacks the control examples %s" % ", ".join(missing))
        for name, text in examples:
            if name not in EXPECT:
                failures.append("%s: an example for the control without an expectation here" % name)
                continue
            r, qdk = authoring_examples.build(self.env["SANDREL_MKQDK"], self.work, name, text)
            if r.returncode != 0:
                failures.append("%s: mkqdk: %s" % (name, r.stderr.strip()))
                continue
            if name == "sounds" and os.path.exists(self.capture):
                os.remove(self.capture)
            shot = os.path.join(self.work, "control-%s.png" % name)
            if os.path.exists(shot):
                os.remove(shot)
            code = self.run("scripts/control.sh --seconds %d --shot %s %s.qdk" % (SECONDS, shot, name), name)
            if code != 0 or not os.path.exists(shot):
                failures.append("%s: scripts/control.sh ended with exit code %d" % (name, code))
                continue
            check_shot(name, shot, self.work, failures)
            if name == "sounds":
                self.heard(failures)

    def heard(self, failures):
        """The tune played: ALSA's file plugin recorded sound that is not silence."""
        data = open(self.capture, "rb").read() if os.path.exists(self.capture) else b""
        loud = sum(1 for i in range(0, len(data) - 1, 2) if abs(int.from_bytes(data[i:i + 2], "little", signed=True))
                   > 1000)
        if loud < 1000:
            failures.append("sounds: the tune was not played (%d bytes recorded, %d loud samples)" % (len(data), loud))
        else:
            e2e.log("sounds: the tune was played (%d loud samples)" % loud)

    def container_needs_page(self, container, failures):
        r = e2e.run([e2e.WINE, container, "--progid", "Sandrel.FULL.2", "--file", "x.qdk"], timeout=120)
        if r.returncode != 2 or "--page ADDRESS is missing" not in r.stderr or "usage: control_container" not in \
                r.stderr:
            failures.append("the container without --page: exit %d, %r" % (r.returncode, r.stderr.strip()))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "import", "convert", "ffmpeg"):
        if shutil.which(tool) is None:
            e2e.log("skipped: %s is missing" % tool)
            return e2e.SKIP
    if not os.path.exists(e2e.WINE) or not os.environ.get("DISPLAY"):
        e2e.log("skipped: no wine64 or no display for the container's own check")
        return e2e.SKIP
    programs = sys.argv[1].split(",")
    mkqdk, work = sys.argv[2], sys.argv[3]
    authoring_examples.prepare(work)
    guide = Guide(programs, mkqdk, work)
    failures = []
    guide.container_needs_page(programs[3], failures)
    guide.commands(failures)
    if os.path.exists(os.path.join(work, "first.qdk")):  # written by the guide's commands
        guide.own_page(failures)
        guide.refusals(failures)
    guide.control_examples(failures)
    return e2e.finish(failures)


if __name__ == "__main__":
    sys.exit(main())
