#!/usr/bin/python3
"""mkqdk as a user runs it: arguments, exit code and the first line it prints, as a table.

usage: mkqdk_cli_test.py MKQDK WORK_FOLDER"""
import os
import subprocess
import sys

GOOD = "presentation\n width 320\n height 240\npage Eins\nelement UNIV\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n"
BAD = "presentation\npage Eins\nelement UNIV\n width 1\n"


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    mkqdk, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    good, bad = os.path.join(work, "good.txt"), os.path.join(work, "bad.txt")
    out = os.path.join(work, "out.qdk")
    for path, text in ((good, GOOD), (bad, BAD)):
        with open(path, "w") as f:
            f.write(text)
    # (arguments, exit code, the start of the first line on stdout or else stderr)
    cases = [
        (["--help"], 0, "usage: mkqdk DESCRIPTION.txt OUT.qdk"),
        (["-h"], 0, "usage: mkqdk DESCRIPTION.txt OUT.qdk"),
        ([], 2, "usage: mkqdk DESCRIPTION.txt OUT.qdk (see mkqdk --help)"),
        ([good], 2, "usage: mkqdk DESCRIPTION.txt OUT.qdk (see mkqdk --help)"),
        (["-x", good], 2, "usage: mkqdk DESCRIPTION.txt OUT.qdk (see mkqdk --help)"),
        ([good, out], 0, "mkqdk: wrote %s (" % out),
        ([bad, out], 1, "mkqdk: %s: line 4: 'width 1': an element's place and size are fractions" % bad),
        ([os.path.join(work, "missing.txt"), out], 1, "mkqdk: cannot read %s" % os.path.join(work, "missing.txt")),
        ([good, os.path.join(work, "no-folder", "out.qdk")], 1, "mkqdk: cannot write"),
    ]
    failures = 0
    for args, code, first in cases:
        r = subprocess.run([mkqdk] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = (r.stdout or r.stderr).splitlines()[0] if (r.stdout or r.stderr) else ""
        # A usage error is that one line, not the whole usage.
        if r.returncode != code or not line.startswith(first) or (code == 2 and len(r.stderr.splitlines()) != 1):
            print("FAILED: mkqdk %s: exit %d, first line %r; expected exit %d, %r" % (
                " ".join(args), r.returncode, line, code, first))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
