#!/usr/bin/env python3
"""The resource census of ferrow.dll as LLVM's llvm-readobj reads the file: the names of every type
(dialogs, menus, accelerators, RCDATA tables, icon and cursor groups, bitmaps, the version and the
string-table blocks that the numbered strings need, no more and no fewer), every resource in language 0,
and the accelerator tables' sizes (8 bytes an entry).

usage: resource_census.py <llvm-readobj> <ferrow.dll>"""
import re
import subprocess
import sys

STRING_RUNS = [(12101, 12111), (12130, 12135), (12201, 12216), (12301, 12304), (12307, 12316), (12321, 12326),
               (12401, 12405), (12502, 12515), (12601, 12611), (12701, 12711), (12713, 12713), (12801, 12802),
               (12804, 12807), (12970, 12976)]
STRING_RUNS += [(n, n) for n in (14100, 14200, 14300, 14400, 14600, 14700, 14800, 14900, 15200, 15300, 15400,
                                 15600, 15700, 15800, 16100, 16200, 16300, 16400, 16500, 16600, 16700, 16800,
                                 16900, 17700, 17800, 17900)]
STRING_RUNS += [(20000, 20003), (20007, 20008), (20010, 20014), (20016, 20025), (20028, 20028), (20030, 20058),
                (20062, 20074), (20084, 20094), (20097, 20101), (20110, 20117), (20120, 20132), (20140, 20142),
                (20150, 20215), (20220, 20231), (20240, 20243), (20246, 20246), (20250, 20263), (20267, 20270),
                (20300, 20304), (20306, 20320), (20350, 20366), (20400, 20409), (20420, 20432), (20480, 20482),
                (20500, 20504), (20507, 20523), (20600, 20636), (20650, 20664)]

DIALOGS = [4000, 4010, 4020, 4030, 4040, 4050, 4070, 4090, 4100, 4200, 4300, 4400, 4500, 4600, 4700, 4800, 4900,
           5000, 5100, 5200, 5300, 5400, 5600, 5700, 5800, 5900, 6000, 6050, 6100, 6200, 6300, 6400, 6500, 6600,
           6700, 6800, 6900, 7000, 7200, 7220, 7230, 7300, 7500, 7510, 7520, 7580, 7600, 7700, 7800, 7900]
ICONS = [1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1213, 1214, 1220] + list(range(1250, 1297))
BITMAPS = [1212, 1510, 1511, 1512, 1513, 1503, 1504, 1506, 1514, 1515, 1507, 1520, 1521, 1522, 1523, 1524,
           1501, 1508]

EXPECTED = {
    "DIALOG": set(DIALOGS),
    "MENU": {1400, 1401, 1402, 1403},
    "ACCELERATOR": {1301, 1302},
    "RCDATA": {20095, 20096, 20270, 20271, 20272, 20273, 20274, 1900, 1901},
    "GROUP_ICON": set(ICONS),
    "GROUP_CURSOR": set(range(1100, 1113)),
    "BITMAP": set(BITMAPS),
    "VERSIONINFO": {1},
    "STRINGTABLE": {n // 16 + 1 for first, last in STRING_RUNS for n in range(first, last + 1)},
}
ACCELERATOR_ENTRIES = {1301: 74, 1302: 5}


def census(text):
    """{type: {name id: (languages, data size)}} from llvm-readobj's listing."""
    found = {}
    kind = name = None
    for line in text.splitlines():
        m = re.match(r"^  Type: (\S+)(?: \(ID (\d+)\))? \[", line)
        if m:
            kind = m.group(1)
            found[kind] = {}
            continue
        m = re.match(r"^    Name: (?:\S+ )?\(ID (\d+)\) \[", line)
        if m:
            name = int(m.group(1))
            found[kind][name] = ([], None)
            continue
        m = re.match(r"^      Language: \(ID (\d+)\) \[", line)
        if m:
            found[kind][name][0].append(int(m.group(1)))
            continue
        m = re.match(r"^          DataSize: (\d+)", line)
        if m:
            found[kind][name] = (found[kind][name][0], int(m.group(1)))
    return found


def main():
    readobj, dll = sys.argv[1:3]
    text = subprocess.run([readobj, "--coff-resources", dll], capture_output=True, text=True, check=True).stdout
    found = census(text)
    problems = []
    for kind, names in EXPECTED.items():
        have = set(found.get(kind, {}))
        if have != names:
            problems.append(f"{kind}: missing {sorted(names - have)}, extra {sorted(have - names)}")
    for kind in set(found) - set(EXPECTED) - {"CURSOR", "ICON"}:
        problems.append(f"unexpected resource type {kind}")
    for kind, names in found.items():
        for name, (languages, _) in names.items():
            if languages != [0]:
                problems.append(f"{kind} {name}: languages {languages}, not only 0")
    for number, entries in ACCELERATOR_ENTRIES.items():
        size = found.get("ACCELERATOR", {}).get(number, ([], None))[1]
        if size != entries * 8:
            problems.append(f"accelerator table {number}: {size} bytes, not {entries} entries of 8")
    for problem in problems:
        print(problem)
    counts = ", ".join(f"{kind} {len(found.get(kind, {}))}" for kind in EXPECTED)
    print(("FAILED: " if problems else "ok: ") + counts)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
