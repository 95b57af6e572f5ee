#!/usr/bin/python3
"""The authoring guide (docs/authoring.md) against mkqdk: every example builds, and every keyword that
`mkqdk --help` lists is used by an example, so the guide cannot fall behind the tool.

usage: authoring_guide_test.py MKQDK WORK_FOLDER"""
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import authoring_examples  # noqa: E402


def keywords(mkqdk):
    """The keywords of the usage text: the first word of each indented row of its lists."""
    usage = subprocess.run([mkqdk, "--help"], stdout=subprocess.PIPE, text=True, check=True).stdout
    words = set()
    for line in usage.splitlines():
        m = re.match(r"  ([a-z]+)[ ,]", line)
        if m:
            words.add(m.group(1))
        m = re.match(r"  [a-z]+ [A-Z]+, ([a-z]+) ", line)  # "width N, height N"
        if m:
            words.add(m.group(1))
    return words


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    mkqdk, work = sys.argv[1:]
    if shutil.which("convert") is None or shutil.which("ffmpeg") is None or not os.path.exists(authoring_examples.FONT):
        print("skipped: ImageMagick, ffmpeg or the DejaVu fonts are missing")
        return 77
    authoring_examples.prepare(work)
    failures = []
    used = set()
    found = [e for fence in ("mkqdk", "mkqdk-control", "mkqdk-built") for e in authoring_examples.examples(fence=fence)]
    if not found:
        failures.append("the guide has no examples")
    for name, text in found:
        r, _ = authoring_examples.build(mkqdk, work, name, text)
        if r.returncode != 0 or not r.stdout.startswith("mkqdk: wrote "):
            failures.append("example %s: exit %d: %s" % (name, r.returncode, (r.stderr or r.stdout).strip()))
        for line in text.splitlines():
            words = line.split()
            if words and not words[0].startswith("#"):
                used.add(words[0])
    # The one keyword that mkqdk refuses: the guide says so, the tool too.
    refused = "presentation\n  keyedpassword\npage A\n"
    r, _ = authoring_examples.build(mkqdk, work, "keyed", refused)
    if r.returncode != 1 or "line 2: 'keyedpassword': " not in r.stderr:
        failures.append("keyedpassword: exit %d: %s" % (r.returncode, r.stderr.strip()))
    used.add("keyedpassword")
    for word in sorted(keywords(mkqdk) - used):
        failures.append("no example of the guide uses the keyword '%s'" % word)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
