#!/usr/bin/python3
"""The developer tools as a user runs them: arguments, exit code and the first line printed (stderr
when it failed, else stdout), as one table; then the files a few of them write, read back by Python's own readers.

usage: tools_cli_test.py WORK_FOLDER NAME=PROGRAM...
(NAME: imgdump, media, qscript, lmk, qdkdump, rtfdump, fpstream)"""
import os
import subprocess
import sys
import wave

sys.dont_write_bytecode = True


def first_line(r):
    """The first line of the failure's message (stderr) when the program failed, else of its output."""
    text = r.stderr if r.returncode != 0 and r.stderr else r.stdout or r.stderr
    return text.splitlines()[0] if text else ""


def fixtures(work):
    """Pictures made by ImageMagick (a JPEG, the same cut in half), a WAVE file written by Python's wave
    module, and scripts with and without errors."""
    files = {}
    jpeg = os.path.join(work, "rose.jpg")
    subprocess.run(["convert", "rose:", jpeg], check=True)
    with open(jpeg, "rb") as f:
        data = f.read()
    files["cut"] = os.path.join(work, "cut.jpg")
    with open(files["cut"], "wb") as f:
        f.write(data[:len(data) // 2])
    files["jpeg"] = jpeg
    # A PNG of 16-bit samples, which the decoder refuses with a message that has an umlaut.
    files["png16"] = os.path.join(work, "rose16.png")
    subprocess.run(["convert", "rose:", "-depth", "16", "PNG48:" + files["png16"]], check=True)
    files["wav"] = os.path.join(work, "tone.wav")
    with wave.open(files["wav"], "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(bytes(range(256)) * 40)
    files["bad.qs"] = os.path.join(work, "bad.qs")
    with open(files["bad.qs"], "w") as f:
        f.write("int a\na = 1\nunbekannt = 5\n")
    files["good.qs"] = os.path.join(work, "good.qs")
    with open(files["good.qs"], "w") as f:
        f.write("int a\na = 1 + 2\n")
    files["missing"] = os.path.join(work, "missing.bin")
    # An MPEG program stream of MPEG audio only, made by ffmpeg.
    files["mpg"] = os.path.join(work, "tone.mpg")
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                    "-c:a", "mp2", "-f", "mpeg", files["mpg"]], check=True)
    # MPEG-1 video of constant quality, whose sequence header carries the variable bit-rate code.
    files["vbr"] = os.path.join(work, "vbr.m1v")
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t",
                    "1", "-c:v", "mpeg1video", "-q:v", "5", "-f", "mpeg1video", files["vbr"]], check=True)
    return files


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    work = sys.argv[1]
    tools = dict(arg.split("=", 1) for arg in sys.argv[2:])
    os.makedirs(work, exist_ok=True)
    f = fixtures(work)
    out = lambda name: os.path.join(work, name)  # noqa: E731
    # (tool, arguments, exit code, the start of the first line)
    cases = [(tool, [flag], 0, "usage: ") for tool in sorted(tools) for flag in ("--help", "-h")]
    cases += [(tool, [], 2, "usage: ") for tool in sorted(tools)]
    cases += [
        ("imgdump", [f["jpeg"], out("rose.ppm")], 0, "jpeg 70x46"),
        ("imgdump", [f["jpeg"], out("rose.png")], 2,
         "imgdump: %s: the output is written as PPM (.ppm, .pnm) or PAM (.pam) only" % out("rose.png")),
        ("imgdump", [f["cut"], out("cut.ppm")], 1,
         "imgdump: %s: the JPEG data end before the end-of-image marker (cut short)" % f["cut"]),
        ("imgdump", [f["missing"], out("x.ppm")], 1, "imgdump: cannot read %s" % f["missing"]),
        # The decoders' German messages in UTF-8, each character once ("\u00fc", not "\u00c3\u00bc").
        ("imgdump", [f["png16"], out("rose16.ppm")], 2,
         "imgdump: %s (png): message 20210: Nicht unterst\u00fctzes PNG Format." % f["png16"]),
        ("media", ["probe", f["missing"]], 1, "media: %s: cannot open: " % f["missing"]),
        ("media", ["probe", f["wav"]], 0, "container 4 (RIFF)"),
        ("media", ["demux", f["mpg"], "0x1E0", out("none.bin")], 1, "media: %s: stream \"0x1E0\"" % f["mpg"]),
        ("media", ["demux", f["wav"], "0x1E0", out("none.bin")], 1, "media: %s: no stream \"0x1E0\"" % f["wav"]),
        ("media", ["demux", f["mpg"], "audio", out("audio.mp2")], 0, ""),
        ("media", ["adec", f["wav"], out("tone-out.wav")], 0, ""),
        ("qscript", [f["bad.qs"]], 1, "error 2304 [Fehler 0 im Quillet:]"),
        ("qscript", [f["good.qs"]], 0, "result 1"),
        ("qscript", [f["missing"]], 2, "qscript: cannot read %s" % f["missing"]),
        ("qdkdump", [f["missing"]], 1, "qdkdump: cannot open %s" % f["missing"]),
        ("rtfdump", [f["missing"]], 1, "rtfdump: cannot open %s" % f["missing"]),
        ("fpstream", [f["missing"]], 2, "fpstream: cannot read %s" % f["missing"]),
        ("lmk", ["extract"], 2, "usage: lmk extract"),
    ]
    failures = []
    for tool, args, code, first in cases:
        if tool not in tools:
            continue
        r = subprocess.run([tools[tool]] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        r.stdout, r.stderr = r.stdout.decode("utf-8"), r.stderr.decode("utf-8")  # UTF-8, or this fails
        line = first_line(r)
        if r.returncode != code or not line.startswith(first):
            failures.append("%s %s: exit %d, first line %r; expected exit %d, %r" % (
                tool, " ".join(args), r.returncode, line, code, first))
    # The variable bit rate named as such.
    if "media" in tools:
        r = subprocess.run([tools["media"], "probe", f["vbr"]], stdout=subprocess.PIPE, text=True)
        if "average bit rate: variable" not in r.stdout.splitlines():
            failures.append("media probe of a variable-rate video: %r" % r.stdout)
    # The demultiplexer wrote nothing for a stream that is not there.
    if os.path.exists(out("none.bin")):
        failures.append("media demux left a file for a stream that is not there")
    # The script's errors: each once, in UTF-8 ("Schlüsselwort").
    if "qscript" in tools:
        r = subprocess.run([tools["qscript"], f["bad.qs"]], stdout=subprocess.PIPE, text=True)
        errors = [l for l in r.stdout.splitlines() if l.startswith("error ")]
        if len(errors) != len(set(errors)) or not any("Schlüsselwort" in l for l in errors):
            failures.append("qscript prints its errors twice or not in UTF-8: %r" % errors)
    # adec to a .wav name: a WAVE file that Python's wave module reads with the input's format.
    if "media" in tools and os.path.exists(out("tone-out.wav")):
        with wave.open(out("tone-out.wav"), "rb") as w:
            got = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())
        if got[:3] != (2, 2, 22050) or got[3] < 256 * 40 // 4:
            failures.append("media adec wrote a WAVE file of %r" % (got,))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
