"""The examples of docs/authoring.md: each fenced block marked mkqdk, mkqdk-control or mkqdk-built,
named by its first line "# example: NAME", with the files the guide tells the reader to make
(photo.jpg and pano.jpg by ImageMagick, films and sounds by ffmpeg, DejaVuSans.ttf from Debian's
fonts); and the guide's commands, the blocks marked sh.

Imported by authoring_guide_test.py beside it and by tests/e2e/authoring_e2e.py and
tests/e2e/guide_scripts_e2e.py."""
import os
import re
import shutil
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(ROOT, "docs", "authoring.md")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def examples(guide=GUIDE, fence="mkqdk"):
    """[(name, text)] in the guide's order of the blocks marked `fence`: "mkqdk" the examples that the
    end-to-end runs play in the player, "mkqdk-control" those they play in the web control,
    "mkqdk-built" those that are only built (properties written by number)."""
    with open(guide, encoding="utf-8") as f:
        blocks = re.findall(r"^```" + fence + r"\n(.*?)^```$", f.read(), re.S | re.M)
    found = []
    for block in blocks:
        first = block.splitlines()[0]
        m = re.match(r"# example: (\S+)$", first)
        if not m:
            raise ValueError("an example of the guide does not start with '# example: NAME': %r" % first)
        found.append((m.group(1), block))
    return found


def commands(guide=GUIDE):
    """The guide's commands in its order: the text of each block marked sh."""
    with open(guide, encoding="utf-8") as f:
        return re.findall(r"^```sh\n(.*?)^```$", f.read(), re.S | re.M)


def prepare(work):
    """The files the examples read, in the work folder (ffmpeg's films and sounds when it is there)."""
    os.makedirs(work, exist_ok=True)
    subprocess.run(["convert", "rose:", "-resize", "320x240!", os.path.join(work, "photo.jpg")], check=True)
    subprocess.run(["convert", "-size", "1440x360", "gradient:#4080e0-#d0e8ff", "-size", "1440x360",
                    "gradient:#70a040-#304020", "-append", os.path.join(work, "pano.jpg")], check=True)
    if shutil.which("ffmpeg"):
        for args, name in ((["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "5", "-c:v", "mpeg1video"],
                            "film.mpg"),
                           (["-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-t", "5", "-c:v", "cinepak"],
                            "clip.avi"),
                           (["-f", "lavfi", "-i", "sine=frequency=660:duration=1"], "bell.wav"),
                           (["-f", "lavfi", "-i", "sine=frequency=440:duration=3"], "tune.mp3")):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + args + [os.path.join(work, name)], check=True)
    shutil.copy(FONT, os.path.join(work, "DejaVuSans.ttf"))
    # The smallest uncompressed Flash movie: "FWS", version 6, its length, an empty frame rectangle,
    # 12 frames a second, one frame, the end tag.
    movie = b"FWS\x06" + (15).to_bytes(4, "little") + b"\x00\x00\x0c\x01\x00\x00\x00"
    with open(os.path.join(work, "movie.swf"), "wb") as f:
        f.write(movie)
    # The smallest Windows metafile with a drawing: its header (type 1, 9 words, version 0x300, 19
    # words in all, no objects, the largest record 7 words), one rectangle, the end record.
    words = [1, 9, 0x300, 19, 0, 0, 7, 0, 0] + [7, 0, 0x41B, 90, 190, 10, 10] + [3, 0, 0]
    with open(os.path.join(work, "drawing.wmf"), "wb") as f:
        f.write(b"".join(w.to_bytes(2, "little") for w in words))
    subprocess.run(["convert", "rose:", "-type", "TrueColor", "BMP3:" + os.path.join(work, "rose.bmp")], check=True)
    # The files the guide writes out in blocks marked "file NAME".
    with open(GUIDE, encoding="utf-8") as f:
        for name, text in re.findall(r"^```file (\S+)\n(.*?)^```$", f.read(), re.S | re.M):
            with open(os.path.join(work, name), "w", encoding="utf-8") as out:
                out.write(text)


def build(mkqdk, work, name, text):
    """Writes WORK/name.txt and runs mkqdk on it: the completed process and the .qdk path."""
    src, qdk = os.path.join(work, name + ".txt"), os.path.join(work, name + ".qdk")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    r = subprocess.run([mkqdk, src, qdk], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return r, qdk
