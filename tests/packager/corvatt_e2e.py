"""corvatt.exe end to end under Wine: three ImageMagick photos with side files become a slideshow.

usage: corvatt_e2e.py CORVATT SANDREL TOLVANE OCX SLIDESHOW_QDK WORK

  - command lines that are wrong show a message box, say it on the standard error, exit 1 and change
    nothing; a line typed by hand without quotes is understood;
  - the program road (/e): the program is written, holds the photos byte for byte and plays;
  - the desktop road (/d): the presentation and the page land in the system folder, the control is
    copied there, the album, its photos and side files are gone; the page parses as HTML and names the
    control and the presentation; the presentation holds the photos byte for byte and the exact start
    script, and the player shows page 1 against djpeg's decoding, Down the next photo letterboxed with
    its caption, Escape ends it;
  - the template road (/k) ends in its failure message and keeps the album;
  - the program template (900, through slideshow_qdk): the control bar is drawn, its next button
    turns the page, the close mark ends the show;
  - the screen-saver road (/s, re-packer only) makes a saver that runs with /s.

Needs DISPLAY and WINEPREFIX (test.sh's Wine environment), xdotool, ImageMagick and djpeg."""
import html.parser
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e_common as e2e  # noqa: E402

SCREEN_W, SCREEN_H = 1024, 768
CLASS_ID = "6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4"
TIME = 60000  # display time of every photo: long, so pages change only on request
COMMENT = "Tom & {Jerry} \\ K\xe4se"
LIBERATION = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
CLOSING = ("int w, h, dw, dh, dwin, dsys\r\nw = 1280\r\nh = 1024\r\ndw = GetSystemInfo(SCREENWIDTH)\r\n"
           "dh = GetSystemInfo(SCREENHEIGHT)\r\ndwin = (w * 256) / h\r\ndsys = (dw * 256) / dh\r\n"
           "if dwin < dsys then\r\n  Quorvel_Kopie.height = (dsys * Quorvel_Kopie.height) / dwin\r\nelse\r\n"
           "  Quorvel_Kopie.width = (dwin * Quorvel_Kopie.width) / dsys\r\nendif\r\nthis.settimer dwTime[0]")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class Run:
    def __init__(self, args):
        self.corvatt, self.sandrel, self.tolvane, self.ocx, self.slideshow_qdk, self.work = args
        self.failures = []
        self.system = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
        self.app = os.path.join(self.work, "app")
        os.makedirs(self.app, exist_ok=True)
        # ferrow.dll (the packager's messages) lies beside the built packager.
        ferrow = os.path.join(os.path.dirname(self.corvatt), "ferrow.dll")
        for f in (self.corvatt, self.sandrel, self.tolvane, self.ocx, ferrow):
            shutil.copy(f, self.app)
        self.photos = {}
        # The captions' face "Arial" is no file beside the programs: the prefix's font substitutes
        # (scripts/wine-env.sh) name Liberation Sans for it.

    def check(self, ok, what):
        e2e.log("ok" if ok else "FAILED", what)
        if not ok:
            self.failures.append(what)
        return ok

    # --- The album ---

    def album(self, name):
        """A fresh album folder (its name has a blank, so its path is quoted on the command line)."""
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        photos = [("p1.jpg", "1024x768", "gradient:#203060-#f0c040", "-swirl 120", (1024, 768), None),
                  ("p 2.jpg", "600x800", "gradient:#40a040-#2020a0", "-swirl 60", (600, 800), COMMENT),
                  ("p3.jpg", "800x400", "plasma:#c04040-#4040c0", "", None, None)]
        for name_, size, source, effect, side, comment in photos:
            path = os.path.join(folder, name_)
            subprocess.run("convert -size %s -seed 7 %s %s -quality 92 '%s'" % (size, source, effect, path),
                           shell=True, check=True)
            with open(path, "rb") as f:
                self.photos[name_] = f.read()
            lines = []
            if side:
                lines += ["[Size]", "Width=%d" % side[0], "Height=%d" % side[1]]
            if comment:
                lines += ["[Description]", "Comment=" + comment]
            if lines:
                with open(path[:-1] + "x", "wb") as f:
                    f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        with open(os.path.join(folder, "show.r4v"), "wb") as f:
            f.write(('p1.jpg,%d\r\n"p 2.jpg" %d\r\np3.jpg,%d\r\n' % (TIME, TIME, TIME)).encode())
        return folder

    def start_script(self, effect):
        return ("int fRun, dwEffect, dwSide\r\nfRun = TRUE\r\nint dwTime[3]\r\ndwEffect = %d\r\n" % effect +
                "".join("dwTime[%d] = %d\r\n" % (i, TIME) for i in range(3)) + CLOSING + "\0").encode()

    def holds_album(self, data, what, effect=2):
        for name, photo in self.photos.items():
            self.check(photo in data, "%s holds %s byte for byte" % (what, name))
        self.check(self.start_script(effect) in data, "%s holds the exact start script" % what)

    # --- corvatt ---

    def packager(self, tag, args):
        return e2e.Program(self.work, tag, [os.path.join(self.app, "corvatt.exe")] + args)

    def answer_box(self, program, title="Error", timeout=120):
        """Waits for a message box and confirms it; True when one came."""
        end = time.time() + timeout
        while time.time() < end:
            ids = e2e.visible_windows("^%s$" % title)
            if ids:
                e2e.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "Return"])
                return True
            if not program.running():
                return False
            time.sleep(0.3)
        return False

    def confirm_dialog(self, program):
        return self.answer_box(program, "Create Vanto slideshow")

    def command_lines(self):
        folder = self.album("bad lines")
        album = windows_path(os.path.join(folder, "show.r4v"))
        for tag, args, said in [("none", [], "Invalid file name in command line."),
                                ("no-mode", [album], "Creation mode is missing in command line."),
                                ("bad-switch", [album, "/x", "a b"], "These parameters are valid:"),
                                ("escape", [album, "/s", "..\\up there"], "Invalid file name in command line."),
                                ("colon", [album, "/d", "c:my desk"], "Invalid file name in command line."),
                                ("missing", [windows_path(os.path.join(folder, "none.r4v")), "/e", "x"],
                                 windows_path(os.path.join(folder, "none.r4v")) + ": ")]:
            program = self.packager("line-" + tag, args)
            boxed = self.answer_box(program)
            code = program.wait(60)
            program.stop()
            with open(program.path, encoding="latin-1") as f:
                told = "corvatt: " + said in f.read()
            self.check(boxed and code == 1 and told,
                       "command line %s: a message box, exit 1 (%s) and %r on the standard error" % (tag, code, said))
        self.check(sorted(os.listdir(folder)) == sorted(["show.r4v", "p1.jpg", "p1.jpx", "p 2.jpg", "p 2.jpx",
                                                         "p3.jpg"]), "the album is untouched by wrong lines")

    def program_road(self):
        folder = self.album("exe album")
        program = self.packager("exe", [windows_path(os.path.join(folder, "show.r4v")), "/e", "My Show"])
        self.check(self.confirm_dialog(program), "/e: the dialog came and was started")
        output = os.path.join(folder, "My Show.exe")
        program.wait(60)
        program.stop()
        self.check(os.path.exists(output), "/e: the program was written")
        self.check(os.listdir(folder) == ["My Show.exe"], "/e: the album, photos and side files are gone")
        with open(output, "rb") as f:
            self.holds_album(f.read(), "the program")
        self.play([windows_path(output)], "exe")
        self.saver_road()

    def hand_typed(self):
        """corvatt.exe /e Hand Z:\\...\\show.r4v: no blanks, so Wine passes no quotes."""
        folder = self.album("hand_typed")
        program = self.packager("hand", ["/e", "Hand", windows_path(os.path.join(folder, "show.r4v"))])
        self.check(self.confirm_dialog(program), "hand-typed line: the dialog came and was started")
        code = program.wait(60)
        program.stop()
        self.check(code == 0 and os.listdir(folder) == ["Hand.exe"],
                   "hand-typed line: Hand.exe written, exit %s" % code)

    def saver_road(self):
        folder = self.album("saver album")
        program = self.packager("scr", [windows_path(os.path.join(folder, "show.r4v")), "/s", "My Saver"])
        self.confirm_dialog(program)
        program.wait(60)
        program.stop()
        saver = os.path.join(self.system, "My Saver.scr")
        if not self.check(os.path.exists(saver), "/s: the screen saver was written to the system folder"):
            return
        run = e2e.Program(self.work, "saver", [saver, "/s"])
        psnr = self.until_photo("saver", "p1.jpg", (0, 0, SCREEN_W, SCREEN_H), 25)
        self.check(psnr > 25, "/s: the saver shows photo 1 (PSNR %.1f)" % psnr)
        e2e.run(["xdotool", "mousemove", "10", "10", "sleep", "0.3", "mousemove", "200", "200"])
        self.check(run.wait(60) is not None, "/s: the saver ends on a mouse move")
        run.stop()

    def kit_road(self):
        """/k names a template the packager does not carry: the road ends in its failure message."""
        folder = self.album("kit album")
        program = self.packager("kit", [windows_path(os.path.join(folder, "show.r4v")), "/k", "My Kit"])
        self.check(self.confirm_dialog(program), "/k: the dialog came and was started")
        self.check(self.answer_box(program), "/k: the failure message")
        code = program.wait(60)
        program.stop()
        with open(program.path, encoding="latin-1") as f:
            said = f.read()
        self.check(code == 1 and "corvatt: the template 920 is not among the packager's resources" in said,
                   "/k: exit 1 (%s) and the reason on the standard error" % code)
        self.check(len(os.listdir(folder)) == 6, "/k: the album, photos and side files are kept")
        self.check(not os.path.exists(os.path.join(self.system, "My Kit.html")), "/k: no page written")

    def desktop_road(self):
        for name in ("My Desk.qdk", "My Desk.html", "sandrel.ocx"):
            if os.path.exists(os.path.join(self.system, name)):
                os.remove(os.path.join(self.system, name))
        folder = self.album("desk album")
        program = self.packager("desk", [windows_path(os.path.join(folder, "show.r4v")), "/d", "My Desk"])
        self.check(self.confirm_dialog(program), "/d: the dialog came and was started")
        code = program.wait(60)
        program.stop()
        self.check(code == 0, "/d: corvatt ended with 0")
        self.check(os.listdir(folder) == [], "/d: the album, its photos and side files are gone")
        self.check(os.path.exists(os.path.join(self.system, "sandrel.ocx")), "/d: the control was copied")
        container = os.path.join(self.system, "My Desk.qdk")
        page = os.path.join(self.system, "My Desk.html")
        if not self.check(os.path.exists(container) and os.path.exists(page), "/d: presentation and page written"):
            return
        with open(container, "rb") as f:
            self.holds_album(f.read(), "the desktop presentation")
        self.check_page(page)
        self.play([r"C:\windows\system32\My Desk.qdk"], "desk")

    def check_page(self, page):
        found = {}

        class Reader(html.parser.HTMLParser):
            def handle_starttag(self, tag, attrs):
                a = dict(attrs)
                if tag == "object":
                    found["classid"] = a.get("classid")
                if tag == "param":
                    found[a.get("name")] = a.get("value")

        with open(page, encoding="latin-1") as f:
            Reader().feed(f.read())
        self.check(found.get("classid") == "clsid:" + CLASS_ID, "the page names the control's class id")
        self.check(found.get("Filename") == r"file://C:\windows\system32\My Desk.qdk",
                   "the page names the presentation")
        self.check(found.get("Width") == "1280" and found.get("Height") == "1024", "the page gives the size")

    # --- Playing ---

    def photo_psnr(self, shot, photo, box, region=None):
        """PSNR of the screen box against the photo decoded by djpeg and scaled to the box; region
        (x, y, w, h inside the box) limits the comparison."""
        x, y, w, h = box
        jpeg = os.path.join(self.work, "ref.jpg")
        with open(jpeg, "wb") as f:
            f.write(self.photos[photo])
        ppm = os.path.join(self.work, "ref.ppm")
        subprocess.run(["djpeg", "-outfile", ppm, jpeg], check=True)
        ref = os.path.join(self.work, "ref.png")
        subprocess.run(["convert", ppm, "-resize", "%dx%d!" % (w, h), ref], check=True)
        got = e2e.crop(shot, x, y, w, h, os.path.join(self.work, "got.png"))
        if region:
            rx, ry, rw, rh = region
            ref = e2e.crop(ref, rx, ry, rw, rh, os.path.join(self.work, "ref-region.png"))
            got = e2e.crop(got, rx, ry, rw, rh, os.path.join(self.work, "got-region.png"))
        return e2e.metric("PSNR", got, ref)

    def screen(self, name):
        path = os.path.join(self.work, "shot-%s.png" % name)
        subprocess.run(["import", "-window", "root", path], check=True)
        return path

    def until_photo(self, name, photo, box, limit, region=None):
        """Screenshots (the last kept as shot-<name>.png) until the box shows the photo with a PSNR above
        `limit` or a generous deadline passes; the last PSNR."""
        psnr = [-1.0]

        def shown():
            psnr[0] = self.photo_psnr(self.screen(name), photo, box, region)
            return psnr[0] > limit

        e2e.wait_for(shown, interval=0.5)
        return psnr[0]

    def start_show(self, args, tag):
        """The program playing a slideshow and its window; (run, None) when the window does not come
        (the run is stopped then)."""
        run = e2e.Program(self.work, "play-" + tag.replace(" ", "-"), args)
        ids = e2e.wait_for(lambda: e2e.visible_windows("^Slideshow$"), interval=0.5)
        if ids:
            return run, ids[0]
        self.check(False, "%s: the slideshow window came" % tag)
        run.stop()
        return run, None

    def play(self, args, tag):
        program = args if args[0].lower().endswith(".exe") else [os.path.join(self.app, "sandrel.exe")] + args
        run, wid = self.start_show(program, tag)
        if wid is None:
            return
        psnr = self.until_photo(tag + "-1", "p1.jpg", (0, 0, SCREEN_W, SCREEN_H), 28)
        self.check(psnr > 28, "%s: page 1 shows photo 1 full screen (PSNR %.1f against djpeg)" % (tag, psnr))
        e2e.key(wid, "Down")
        # Photo 2 (3:4) letterboxed on the 4:3 screen: 576 pixels wide in the middle, black bars beside.
        w = SCREEN_H * 600 // 800
        left = (SCREEN_W - w) // 2
        psnr = self.until_photo(tag + "-2", "p 2.jpg", (left, 0, w, SCREEN_H), 25, (8, 8, w - 16, 700))
        shot = os.path.join(self.work, "shot-%s-2.png" % tag)
        self.check(psnr > 25, "%s: Down shows photo 2 letterboxed (PSNR %.1f)" % (tag, psnr))
        bars = e2e.rgb_pixels(e2e.crop(shot, 0, 0, left - 4, SCREEN_H, os.path.join(self.work, "bar.png")))
        self.check(max(bars) < 0x101010, "%s: black beside photo 2" % tag)
        band = e2e.rgb_pixels(e2e.crop(shot, left, 722, w, 30, os.path.join(self.work, "band.png")))
        # White text, a quarter transparent, over the darkened band.
        light = sum(1 for p in band if p >> 16 >= 0xA0 and p >> 8 & 0xFF >= 0xA0 and p & 0xFF >= 0xA0)
        self.check(light > 30, "%s: photo 2's caption is drawn in white (%d light pixels)" % (tag, light))
        e2e.key(wid, "Escape")
        self.check(run.wait(60) is not None, "%s: Escape ends the show" % tag)
        run.stop()

    def program_template(self):
        folder = self.album("template album")
        out = os.path.join(self.work, "template.qdk")
        r = e2e.run([e2e.WINE, self.slideshow_qdk, os.path.join(self.app, "corvatt.exe"), "900",
                     windows_path(os.path.join(folder, "show.r4v")), windows_path(out)], timeout=60)
        if not self.check(r.returncode == 0 and os.path.exists(out), "template 900 made a presentation"):
            e2e.log(r.stderr)
            return
        run, wid = self.start_show([os.path.join(self.app, "sandrel.exe"), windows_path(out)], "template 900")
        if wid is None:
            return
        counts = [0, 0]

        def bar_drawn():
            shot = self.screen("template-1")
            bar = e2e.rgb_pixels(e2e.crop(shot, 784, 0, 222, 62, os.path.join(self.work, "bar-region.png")))
            counts[0] = sum(1 for p in bar if p >> 16 >= 0xD8 and p >> 8 & 0xFF >= 0xD8 and p & 0xFF >= 0xD8)
            counts[1] = sum(1 for p in bar if abs((p >> 16) - 0x4F) < 30 and abs((p >> 8 & 0xFF) - 0x9C) < 30
                            and abs((p & 0xFF) - 0xE0) < 30)
            return counts[0] > 300 and counts[1] > 50

        self.check(e2e.wait_for(bar_drawn, interval=0.5),
                   "template 900: the control bar is drawn top right (%d light, %d ring)" % tuple(counts))
        e2e.click(wid, 973, 29)  # the next button's hit area
        left = (SCREEN_W - SCREEN_H * 600 // 800) // 2
        psnr = self.until_photo("template-2", "p 2.jpg", (left, 0, SCREEN_H * 600 // 800, SCREEN_H), 25,
                                (8, 80, 560, 600))
        self.check(psnr > 25, "template 900: the next button shows photo 2 (PSNR %.1f)" % psnr)
        e2e.click(wid, 999, 15)  # the close mark
        self.check(run.wait(60) is not None, "template 900: the close mark ends the show")
        run.stop()


def main():
    if len(sys.argv) != 7:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("WINEPREFIX") or not os.path.exists(e2e.WINE):
        e2e.log("skipped: no display, Wine prefix or wine64")
        return e2e.SKIP
    if not os.path.exists(LIBERATION):
        e2e.log("skipped: fonts-liberation is missing")
        return e2e.SKIP
    for tool in ("xdotool", "convert", "compare", "import", "djpeg"):
        if shutil.which(tool) is None:
            e2e.log("skipped: %s is missing" % tool)
            return e2e.SKIP
    work = sys.argv[6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run = Run(sys.argv[1:7])
    run.command_lines()
    run.program_road()
    run.hand_typed()
    run.kit_road()
    run.desktop_road()
    run.program_template()
    return e2e.finish(run.failures)


if __name__ == "__main__":
    sys.exit(main())
