#!/usr/bin/python3
"""The control's web boundary under Wine: sandrel.ocx in the tests' container on a page served over
http://127.0.0.1 by Python's http.server (the request paths it is asked for are kept), with hostile
presentations written by mkqdk. Wine's own file trace (WINEDEBUG=+file: every NtCreateFile and its
name) shows which files the control's process opened.

  - linked files of a web presentation take the one download road: includes, movies (the media
    engine, the system's video window, a script-set "source") and sounds named by a drive path or a
    UNC path are refused (no request their text makes, no open of the local file or the share in the
    trace), and a page FileName on another machine's share is not fetched;
  - "%2e%2e" and "..%2f" climb out of a file presentation's folder on a web page: refused;
  - trust fails closed: a local presentation on a web page whose address is longer than any path
    buffer, on a page without address, and on a short web page writes no log file; on a local page it
    does;
  - the stored values of a web presentation live in a branch of its origin: it reads no value of the
    local presentation of the same title and plants none there, but reads back its own;
  - GetUserName and GetComputerName give a web presentation the empty text;
  - the mail question names the envelope address in <...>, the sender and the subject;
  - a timer whose script removes a picture fires while that picture downloads slowly: the script
    runs once the download has ended, and runs;
  - an untrusted presentation brings no linked file larger than its bound into memory (the picture
    shows the fallback picture, a small one beside it shows);
  - positive controls: the same kind of web presentation's linked picture, include (its text runs),
    movie in both backends (each plays to its end and runs onPlayEnd) and sound (fetched and heard on
    the test's ALSA file device) all come from its server.

usage: trust_e2e.py OCX CONTAINER_EXE,MKQDK WORK_FOLDER
Needs DISPLAY (an Xvfb screen of 24 bits), WINEPREFIX, xdotool, import, convert and ffmpeg.
Exits with 77 (skipped) when one is missing."""
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from e2e_common import WINE, arguments, finish, log, make_qdk, run, window_geometry  # noqa: E402
from pictures_e2e import container_window, fraction, rgb, screen_grabber, windows_path  # noqa: E402

PAGE_W, PAGE_H = 480, 360
STYLE = "style 0x90"  # script errors pass silently, no error boxes: a refused road does not stop the test
DEADLINE = 90  # seconds any one wait may take on a loaded machine
UNC = "\\\\127.0.0.1\\share\\"
BIG_BYTES = 70 << 20  # above the bound of an untrusted presentation's linked file (64 MiB)


class Server:
    """http.server on 127.0.0.1 over a folder; keeps the paths it is asked for, and when each request
    came and its answer had been sent. A path in `delays` is answered that many seconds late."""

    def __init__(self, root):
        self.paths = []
        self.times = []  # (path, asked, answered) in seconds of time.monotonic()
        self.delays = {}
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, fmt, *args):
                with server.lock:
                    server.paths.append(self.path)

            def do_GET(self):
                asked = time.monotonic()
                time.sleep(server.delays.get(self.path, 0))
                super().do_GET()
                with server.lock:
                    server.times.append((self.path, asked, time.monotonic()))

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def requests(self):
        with self.lock:
            return list(self.paths)

    def timings(self, path):
        """(asked, answered) of every request for `path`."""
        with self.lock:
            return [(a, b) for p, a, b in self.times if p == path]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Run:
    """The container on one page until `done(run)` holds or it ends (DEADLINE); its printed lines, the
    requests of the server and, with `trace`, Wine's file trace of the process."""

    def __init__(self, env, work, tag, args, trace=False):
        self.work, self.tag = work, tag
        self.out_path = os.path.join(work, tag + ".log")
        self.trace_path = os.path.join(work, tag + ".trace")
        environment = dict(env)
        if trace:
            environment["WINEDEBUG"] = "+file"
        self.out = open(self.out_path, "w")
        self.err = open(self.trace_path, "w")
        self.proc = subprocess.Popen([WINE] + args, stdout=self.out, stderr=self.err, env=environment)

    def lines(self):
        with open(self.out_path, encoding="cp1252", errors="replace") as f:
            return [line.rstrip("\n") for line in f]

    def result(self, word):
        for line in self.lines():
            if line.startswith(word + " "):
                return line.split(" ")[1]
        return ""

    def wait(self, done):
        end = time.time() + DEADLINE
        while time.time() < end:
            if done(self):
                return True
            if self.proc.poll() is not None:
                return done(self)
            time.sleep(0.2)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()

    def trace(self):
        with open(self.trace_path, errors="replace") as f:
            return f.read()


def opened(trace, names):
    """The names (any case) that Wine's file trace shows the process opening or looking up (the trace
    writes a name's backslashes doubled)."""
    lines = [line.lower().replace("\\\\", "\\") for line in trace.splitlines() if ":file:" in line]
    return [n for n in names if any(n.lower() in line for line in lines)]


def sound_list(entries):
    """APPL property 17: descriptors 0x106 of (name, kind, file): 0 name, 1 kind, 5 file."""
    def text(value):
        data = value.encode("cp1252") + b"\0"
        return struct.pack("<I", len(data)) + data
    out = b""
    for name, kind, file in entries:
        body = struct.pack("<I", (1 << 0) | (1 << 1) | (1 << 5)) + text(name) + struct.pack("<I", kind) + text(file)
        out += struct.pack("<I", len(body)) + body
    return out.hex()


def element(tag, x, y, w, h, *extra):
    return ["element " + tag, "left " + fraction(x, PAGE_W), "top " + fraction(y, PAGE_H),
            "width " + fraction(w, PAGE_W), "height " + fraction(h, PAGE_H)] + list(extra)


def presentation(title, page_script=None, elements=(), extra=()):
    """A one-page presentation with the element Mark (a linked picture whose name the scripts set, so
    that the server sees what they computed) and a white background."""
    lines = ["presentation", 'title "%s"' % title, "width %d" % PAGE_W, "height %d" % PAGE_H, STYLE,
             "start Eins"] + list(extra) + ["page Eins"]
    if page_script:
        lines.append("scriptfile onConstruct " + page_script)
    lines += element("UNIV", 0, 0, PAGE_W, PAGE_H, "bgcolor 0xFFFFFF")
    lines += element("IMAG", 0, 0, 16, 12, "title Mark", "linkpicture mark.jpg")
    for e in elements:
        lines += e
    return "\n".join(lines) + "\n"


def write(path, text):
    with open(path, "w", encoding="cp1252") as f:
        f.write(text.replace("\n", "\r\n"))


class Check:
    def __init__(self, ocx, container, mkqdk, work):
        self.ocx, self.container, self.mkqdk, self.work = windows_path(ocx), container, mkqdk, work
        self.failures = []
        self.site = os.path.join(work, "site")
        self.show = os.path.join(self.site, "show")
        self.local = os.path.join(work, "lokal")
        self.home = os.path.join(work, "home")
        for folder in (self.show, self.local, os.path.join(self.local, "show"), os.path.join(work, "geheim"),
                       self.home):
            os.makedirs(folder, exist_ok=True)
        # A waveOut device for the container: ALSA's file plugin over the null device.
        self.capture = os.path.join(self.home, "capture.raw")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n  format "raw"\n}\n' % self.capture)
        self.env = dict(os.environ, HOME=self.home)
        self.server = Server(self.site)
        self.page = "http://127.0.0.1:%d/show/index.html" % self.server.port

    def fail(self, text):
        log("FAILED:", text)
        self.failures.append(text)

    # --- Fixtures ---

    def media(self):
        def ffmpeg(args, out):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [out], check=True)
        colour = ["-f", "lavfi", "-i", "color=c=red:size=160x120:rate=25", "-t", "1"]
        ffmpeg(colour + ["-c:v", "mpeg1video", "-q:v", "2", "-an", "-f", "mpeg"], os.path.join(self.show, "movie.mpg"))
        ffmpeg(colour + ["-c:v", "msvideo1", "-an"], os.path.join(self.show, "clip.avi"))
        ffmpeg(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-ac", "2", "-c:a", "pcm_s16le"],
               os.path.join(self.show, "sound.wav"))
        for name in ("mark.jpg", "photo.jpg"):
            subprocess.run(["convert", "-size", "16x12", "xc:#2080C0", os.path.join(self.show, name)], check=True)
        # The local files the hostile presentations name (each name found in no other file name).
        shutil.copy(os.path.join(self.show, "movie.mpg"), os.path.join(self.local, "lokal-film.mpg"))
        shutil.copy(os.path.join(self.show, "movie.mpg"), os.path.join(self.local, "lokal-quelle.mpg"))
        shutil.copy(os.path.join(self.show, "clip.avi"), os.path.join(self.local, "lokal-clip.avi"))
        shutil.copy(os.path.join(self.show, "sound.wav"), os.path.join(self.local, "lokal-ton.wav"))
        write(os.path.join(self.local, "lokal-probe.qs"), 'Mark.source = "probe-ran.jpg"\n')
        for name in ("geheim-a.jpg", "geheim-b.jpg", "geheim-c.jpg"):
            shutil.copy(os.path.join(self.show, "photo.jpg"), os.path.join(self.work, "geheim", name))
        shutil.copy(os.path.join(self.show, "photo.jpg"), os.path.join(self.local, "show", "nah.jpg"))

    def qdk(self, folder, name, text):
        make_qdk(self.mkqdk, folder, name, text)

    def script(self, folder, name, text):
        write(os.path.join(folder, name), text)
        return name

    def control(self, tag, file_name, page=None, trace=False, boxes=False):
        args = [self.container, "--ocx", self.ocx, "--file", file_name, "--page", self.page if page is None else page,
                "--container", "%dx%d" % (PAGE_W, PAGE_H), "--run", "60000"]
        if boxes:
            args += ["--answer-boxes", "no"]
        return Run(self.env, self.work, tag, args, trace)

    def requests_of(self, tag, file_name, prefix):
        """Runs the control on a web presentation until its server was asked for a path that starts
        with `prefix`; those paths, each once."""
        r = self.control(tag, file_name)
        try:
            r.wait(lambda _: any(p.startswith(prefix) for p in self.server.requests()))
        finally:
            r.stop()
        return sorted(set(p for p in self.server.requests() if p.startswith(prefix)))

    def wait_requests(self, run, wanted):
        """Waits until the server was asked for every path of `wanted` (or the container ended)."""
        def done(_):
            asked = self.server.requests()
            return all(w in asked for w in wanted)
        return run.wait(done)

    # --- Positive controls ---

    def web_roads(self):
        """A web presentation's linked picture, include, movies and sound come from its server."""
        s = self.script(self.show, "ok_construct.qs",
                        'include "extra.qs"\nPlaySound "ton"\nMark.source = "ok-done.jpg"\n')
        self.script(self.show, "extra.qs", 'Mark.source = "included-ran.jpg"\n')
        self.script(self.show, "ok_film_end.qs", 'Mark.source = "movie-ended.jpg"\n')
        self.script(self.show, "ok_clip_end.qs", 'Mark.source = "clip-ended.jpg"\n')
        self.qdk(self.show, "ok", presentation("Gut", s, [
            element("IMAG", 20, 20, 16, 12, "linkpicture photo.jpg"),
            element("MOVI", 40, 40, 160, 120, "text 11 movie.mpg", "dword 22 0x5", "scriptfile 14 ok_film_end.qs"),
            element("MOVI", 240, 40, 160, 120, "text 11 clip.avi", "dword 22 0x1", "scriptfile 14 ok_clip_end.qs"),
        ], ["hexdata 17 " + sound_list([("ton", 0x100, "sound.wav")])]))
        if os.path.exists(self.capture):
            os.remove(self.capture)
        wanted = ["/show/ok.qdk", "/show/photo.jpg", "/show/extra.qs", "/show/included-ran.jpg", "/show/sound.wav",
                  "/show/movie.mpg", "/show/clip.avi", "/show/movie-ended.jpg", "/show/clip-ended.jpg",
                  "/show/ok-done.jpg"]
        def heard():
            if not os.path.exists(self.capture):
                return False
            with open(self.capture, "rb") as f:
                return any(f.read())

        run = self.control("ok", "ok.qdk")
        try:
            run.wait(lambda _: all(w in self.server.requests() for w in wanted) and heard())
        finally:
            run.stop()
        asked = self.server.requests()
        for w in wanted:
            if w not in asked:
                self.fail("the web presentation's %s was not asked of its server (log %s)" % (w, run.out_path))
        if not heard():
            self.fail("the web presentation's sound was not played (nothing in %s)" % self.capture)
        log("web presentation: picture, include, movies (played to their end) and sound from its server")

    # --- 1. Every file road through the download ---

    def file_roads(self):
        local = windows_path(self.local) + "\\"
        s = self.script(self.show, "roads_construct.qs", "\n".join([
            'include "%slokal-probe.qs"' % local,
            'include "%sprobe.qs"' % UNC,
            'PlaySound "lokal"',
            'PlaySound "unc"',
            'Film.source = "%slokal-quelle.mpg"' % local,
            'Mark.source = "roads-done.jpg"', ""]))
        self.script(self.show, "roads_film_end.qs", 'Mark.source = "local-movie-ended.jpg"\n')
        self.qdk(self.show, "roads", presentation("Wege", s, [
            element("MOVI", 40, 40, 100, 80, "text 11 %slokal-film.mpg" % local, "dword 22 0x5",
                    "scriptfile 14 roads_film_end.qs"),
            element("MOVI", 160, 40, 100, 80, "text 11 %slokal-clip.avi" % local, "dword 22 0x1",
                    "scriptfile 14 roads_film_end.qs"),
            element("MOVI", 280, 40, 100, 80, "text 11 %sclip.avi" % UNC, "dword 22 0x1"),
            element("MOVI", 40, 200, 100, 80, "title Film", "text 11 movie.mpg", "dword 22 0x4"),
        ], ["hexdata 17 " + sound_list([("lokal", 0x100, local + "lokal-ton.wav"), ("unc", 0x100, UNC + "ton.wav")])]))
        run = self.control("roads", "roads.qdk", trace=True)
        try:
            self.wait_requests(run, ["/show/roads-done.jpg"])
        finally:
            run.stop()
        asked = self.server.requests()
        if "/show/roads-done.jpg" not in asked:
            self.fail("the file-road presentation did not run to its end (log %s)" % run.out_path)
        for leaked in ("/show/probe-ran.jpg", "/show/local-movie-ended.jpg"):
            if leaked in asked:
                self.fail("a local file ran for a web presentation: %s was asked" % leaked)
        seen = opened(run.trace(), ["lokal-probe.qs", "lokal-film.mpg", "lokal-clip.avi", "lokal-ton.wav",
                                    "lokal-quelle.mpg", "127.0.0.1\\share"])
        if seen:
            self.fail("a web presentation opened local or shared files: %s (trace %s)" % (seen, run.trace_path))
        if "/show/movie.mpg" not in asked:
            self.fail("the web presentation's own movie was not fetched from its server")
        # A page FileName on another machine's share is not fetched, in any of its forms (on the web
        # page, and without a page, where a UNC path stays as it is).
        shares = [  # tag, FileName, page
            ("share", "file://127.0.0.1/share/x.qdk", None),
            ("share-localhost", "file://localhost//127.0.0.1/share/x.qdk", None),
            ("share-unc", UNC + "x.qdk", ""),
            ("share-long", "\\\\?\\UNC\\127.0.0.1\\share\\x.qdk", ""),
        ]
        for tag, file_name, page in shares:
            run = self.control(tag, file_name, page, trace=True)
            try:
                run.wait(lambda r: r.result("DoVerb") != "")
            finally:
                run.stop()
            if run.result("DoVerb") in ("", "0x00000000"):
                self.fail("%s: a FileName on another machine's share was opened: DoVerb %s"
                          % (tag, run.result("DoVerb")))
            if opened(run.trace(), ["127.0.0.1\\share"]):
                self.fail("%s: the control looked up another machine's share (trace %s)" % (tag, run.trace_path))
        log("linked files of a web presentation: local and shared names refused")

    # --- 2. Escapes that climb out of a file presentation's folder ---

    def escapes(self):
        self.qdk(os.path.join(self.local, "show"), "enc", presentation("Flucht", None, [
            element("IMAG", 20, 20, 16, 12, "linkpicture %2e%2e/%2e%2e/geheim/geheim-a.jpg"),
            element("IMAG", 40, 20, 16, 12, "linkpicture ..%2f..%2fgeheim%2fgeheim-b.jpg"),
            element("IMAG", 60, 20, 16, 12, "linkpicture %2E%2E%5C%2E%2E%5Cgeheim%5Cgeheim-c.jpg"),
            element("IMAG", 80, 20, 16, 12, "linkpicture nah.jpg"),
        ]))
        address = "file:///" + windows_path(os.path.join(self.local, "show", "enc.qdk")).replace("\\", "/")
        run = self.control("escapes", address, trace=True)
        try:
            run.wait(lambda r: r.result("DoVerb") != "")
        finally:
            run.stop()
        trace = run.trace()
        if run.result("DoVerb") != "0x00000000" or not opened(trace, ["nah.jpg"]):
            self.fail("the file presentation on a web page did not show its own picture (log %s)" % run.out_path)
        seen = opened(trace, ["geheim-a.jpg", "geheim-b.jpg", "geheim-c.jpg"])
        if seen:
            self.fail("escaped names climbed out of the presentation's folder: %s (trace %s)"
                      % (seen, run.trace_path))
        log("escaped climbs refused")

    # --- 3. Trust fails closed ---

    def trust(self):
        marker = os.path.join(self.work, "vertraut.txt")
        s = self.script(self.local, "trusted_construct.qs", 'LogFile "%s", "geschrieben"\n' % windows_path(marker))
        self.qdk(self.local, "trusted", presentation("Vertraut", s))
        address = "file:///" + windows_path(os.path.join(self.local, "trusted.qdk")).replace("\\", "/")
        long_page = "http://127.0.0.1:%d/%s/index.html" % (self.server.port, "a" * 280)
        local_page = "file:///" + windows_path(os.path.join(self.local, "index.html")).replace("\\", "/")
        cases = [  # tag, FileName, page, written
            ("trust-local", "trusted.qdk", local_page, True),
            ("trust-long", address, long_page, False),
            ("trust-nopage", address, "", False),
            ("trust-web", address, self.page, False),
        ]
        for tag, file_name, page, written in cases:
            if os.path.exists(marker):
                os.remove(marker)
            run = self.control(tag, file_name, page)
            try:
                # The log file is written while the presentation opens, before DoVerb's result shows.
                run.wait(lambda r: r.result("DoVerb") != "" and (os.path.exists(marker) or not written))
            finally:
                run.stop()
            if run.result("DoVerb") != "0x00000000":
                self.fail("%s: the presentation was not shown (log %s)" % (tag, run.out_path))
            if os.path.exists(marker) != written:
                self.fail("%s: LogFile %s on a page of %d characters" % (tag, "was refused" if written else "wrote",
                                                                         len(page)))
        log("trust: only a local presentation on a local page writes its log file")

    # --- 5. Stored values by origin ---

    def stored_values(self):
        key = "HKCU\\Software\\KRN\\Sandrel\\Kiosk"
        web_key = "HKCU\\Software\\KRN\\Sandrel\\Web\\127.0.0.1:%d\\Kiosk" % self.server.port
        run([WINE, "reg", "add", key, "/v", "secret", "/d", "geheim-5", "/f"], timeout=60)
        run([WINE, "reg", "delete", key, "/v", "planted", "/f"], timeout=60)
        s = self.script(self.show, "kiosk_construct.qs", "\n".join([
            'Mark.source = "leak-" + GetRegData("secret") + ".jpg"',
            'SetRegData "planted", "vom-netz"',
            'Mark.source = "own-" + GetRegData("planted") + ".jpg"', ""]))
        self.qdk(self.show, "kiosk", presentation("Kiosk", s))
        own = self.requests_of("kiosk", "kiosk.qdk", "/show/own-")
        leaked = sorted(set(p for p in self.server.requests() if p.startswith("/show/leak-")))
        if leaked != ["/show/leak-.jpg"]:
            self.fail("a web presentation read the local presentation's value: %s" % leaked)
        if run([WINE, "reg", "query", key, "/v", "planted"], timeout=60).returncode == 0:
            self.fail("a web presentation planted a value in the local presentation's key")
        if own != ["/show/own-vom-netz.jpg"]:
            self.fail("a web presentation did not read back its own value: %s" % own)
        if run([WINE, "reg", "query", web_key, "/v", "planted"], timeout=60).returncode != 0:
            self.fail("the web presentation's value is not in its origin's branch %s" % web_key)
        log("stored values: the web presentation's own branch only")

    # --- 6. Names of the user and the computer ---

    def names(self):
        s = self.script(self.show, "who_construct.qs",
                        'Mark.source = "who-" + GetUserName() + "-" + GetComputerName() + ".jpg"\n')
        self.qdk(self.show, "who", presentation("Wer", s))
        asked = self.requests_of("who", "who.qdk", "/show/who-")
        if asked != ["/show/who--.jpg"]:
            self.fail("a web presentation learnt the user's or the computer's name: %s" % asked)
        log("names: empty for a web presentation")

    # --- 7. The mail question ---

    def mail(self):
        s = self.script(self.show, "mail_construct.qs", "\n".join([
            "SetSMTPServer 127, 0, 0, 1",
            'SendMail "Buchhaltung <rechnung@firma.example>", "chef@firma.example <beute@evil.example>", '
            '"Rechnung 4711", "Bitte zahlen."', ""]))
        self.qdk(self.show, "mail", presentation("Post", s))
        r = self.control("mail", "mail.qdk", boxes=True)
        try:
            r.wait(lambda x: any(line.startswith("box ") for line in x.lines()))
        finally:
            r.stop()
        boxes = [line for line in r.lines() if line.startswith("box ")]
        if not boxes:
            self.fail("the mail question did not show (log %s)" % r.out_path)
            return
        question = boxes[0]
        for wanted in ("An die Adresse: <beute@evil.example>\\n", "Absender: Buchhaltung <rechnung@firma.example>\\n",
                       "Betreff: Rechnung 4711\\n", "Empfänger: chef@firma.example <beute@evil.example>\\n"):
            if wanted not in question:
                self.fail("the mail question lacks %r: %s" % (wanted, question))
        log("mail question: envelope address, sender and subject")

    # --- 9. Scripts while a linked file downloads ---

    def slow_download(self):
        """A timer that fires while a picture's new file downloads (its server answers late) and whose
        script removes that picture: the script waits until the download has ended (no request of
        its own comes before the picture's answer), then runs (the timer was not lost)."""
        self.server.delays["/show/langsam.jpg"] = 3
        shutil.copy(os.path.join(self.show, "photo.jpg"), os.path.join(self.show, "langsam.jpg"))
        start = self.script(self.show, "uhr_construct.qs", 'this.settimer 100, 0\nBild.source = "langsam.jpg"\n')
        tick = self.script(self.show, "uhr_timer.qs", 'Bild.remove\nMark.source = "tick.jpg"\n')
        self.qdk(self.show, "langsam", presentation("Langsam", None, [
            element("IMAG", 40, 40, 160, 120, "title Bild", "linkpicture photo.jpg"),
            element("UNIV", 0, 300, 10, 10, "title Uhr", "scriptfile onConstruct " + start,
                    "scriptfile onTimer " + tick),
        ]))
        r = self.control("slow", "langsam.qdk")
        try:
            r.wait(lambda _: "/show/tick.jpg" in self.server.requests())
            alive = r.proc.poll() is None
        finally:
            r.stop()
        picture, ticked = self.server.timings("/show/langsam.jpg"), self.server.timings("/show/tick.jpg")
        if not picture or not ticked:
            self.fail("the slow picture or the timer's request did not come (log %s)" % r.out_path)
            return
        log("slow picture asked %.2f, answered %.2f; the timer's request %.2f"
            % (picture[0][0], picture[0][1], ticked[0][0]))
        if ticked[0][0] < picture[0][1]:
            self.fail("a timer script ran %.1f s before the picture it removes had downloaded"
                      % (picture[0][1] - ticked[0][0]))
        if not alive:
            self.fail("the container ended while the timer's script ran (log %s)" % r.out_path)
        log("slow download: the timer's script runs once the picture has come")

    # --- 9. The bound of an untrusted presentation's linked files ---

    def bound(self):
        big = os.path.join(self.show, "gross.jpg")
        subprocess.run(["convert", "-size", "64x48", "xc:#FF00FF", big], check=True)
        with open(big, "ab") as f:  # bytes after the picture's end, which the decoder does not read
            f.truncate(BIG_BYTES)
        subprocess.run(["convert", "-size", "64x48", "xc:#00FF00", os.path.join(self.show, "klein.jpg")], check=True)
        self.qdk(self.show, "gross", presentation("Gross", None, [
            element("IMAG", 40, 40, 160, 120, "linkpicture gross.jpg", "imageflags 0x200"),
            element("IMAG", 280, 40, 160, 120, "linkpicture klein.jpg", "imageflags 0x200"),
        ]))
        r = self.control("bound", "gross.qdk")
        try:
            wid = container_window() if r.wait(lambda x: x.result("child") != "") else None
            if wid is None:
                self.fail("the container's window did not show (log %s)" % r.out_path)
                return
            grab = screen_grabber(self.work, window_geometry(wid)[:2])
            end = time.time() + DEADLINE
            small = set()
            while time.time() < end:
                small = set(rgb(grab("klein", 300, 60, 120, 80)))
                if small == {0x00FF00}:
                    break
                time.sleep(0.3)
            big_shown = set(rgb(grab("gross", 60, 60, 120, 80)))
        finally:
            r.stop()
            os.remove(big)
            cache = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c", "users")
            for folder, _, files in os.walk(cache):
                for name in files:
                    if name.startswith("gross"):
                        os.remove(os.path.join(folder, name))
        if small != {0x00FF00}:
            self.fail("the small picture beside the large one did not show: %s" % sorted("%06X" % p for p in small)[:4])
        if 0xFF00FF in big_shown:
            self.fail("a linked file of %d MiB was brought into memory and shown" % (BIG_BYTES >> 20))
        log("bound: a linked file above the bound is refused")


def main():
    ocx, programs, work = arguments(__doc__, ["xdotool", "import", "convert", "ffmpeg"])
    container, mkqdk = programs.split(",")
    check = Check(ocx, container, mkqdk, work)
    try:
        check.media()
        for step in (check.web_roads, check.file_roads, check.escapes, check.trust, check.stored_values,
                     check.names, check.mail, check.slow_download, check.bound):
            step()
    finally:
        check.server.stop()
    return finish([]) if not check.failures else 1


if __name__ == "__main__":
    sys.exit(main())
