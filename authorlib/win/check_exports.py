#!/usr/bin/env python3
"""Checks ferrow.dll after every build: its export table holds exactly the 81 names of ferrow.def,
undecorated, and its import library offers a host the names the host's compiler emits for the
declarations of ferrow.h (on 32-bit Windows the decorated stdcall names, each importing the plain one).

usage: check_exports.py <objdump> <nm> <ferrow.dll> <import library> <ferrow.def> <decorated: 0 or 1>
"""
import re
import subprocess
import sys


def def_names(path):
    names = []
    for line in open(path):
        line = line.split(";", 1)[0].strip()
        if line and not line.startswith(("LIBRARY", "EXPORTS")):
            names.append(line)
    return names


def main():
    objdump, nm, dll, implib, deffile, decorated = sys.argv[1:7]
    wanted = def_names(deffile)
    plain = sorted(re.sub(r"@\d+$", "", n) for n in wanted)
    table = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    section = table.split("[Ordinal/Name Pointer] Table", 1)[-1]
    exported = sorted(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", section, re.M))
    problems = []
    if exported != plain:
        problems.append(f"exports differ from ferrow.def: missing {sorted(set(plain) - set(exported))}, "
                        f"extra {sorted(set(exported) - set(plain))}")
    symbols = set()
    for line in subprocess.run([nm, implib], capture_output=True, text=True, check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T":
            symbols.add(parts[2])
    prefix = "_" if decorated == "1" else ""
    expected = {prefix + (n if decorated == "1" else re.sub(r"@\d+$", "", n)) for n in wanted}
    if not expected <= symbols:
        problems.append(f"import library lacks {sorted(expected - symbols)[:5]}")
    if problems:
        print(f"{dll}: " + "; ".join(problems))
        return 1
    print(f"{dll}: {len(exported)} exports by name as in ferrow.def; the import library matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
