"""The re-packer on the real player builds, checked with LLVM's reader, and the made player run.

For each template set (the win64 programs beside the host, and the folders given after WORK, e.g. the
shipped win32 build's player folder): the player and the screen saver re-packed by the output writer
(packager_repack_host under Wine) with a presentation made by mkqdk;
  - `llvm-readobj --sections --coff-resources` of template and copy differ only in the PRESENTATION
    resource's size and bytes and in what follows from them (the resource section's sizes, the
    relocation section's place, the data addresses behind the presentation's data);
  - the copy holds the presentation byte for byte; SizeOfImage is the end of the last section;
  - re-packing the copy again gives the same file, and re-packing a template with its own
    presentation gives the template back;
then the x86_64 copy of the player runs under Wine and shows the presentation's page.

usage: repack_players_e2e.py HOST_EXE MKQDK WORK [TEMPLATE_FOLDER ...]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_common import DEADLINE, WINE, SKIP, Player, Program, finish, log, make_qdk, rgb_pixels  # noqa: E402

PAGE_W, PAGE_H = 320, 240
FILL = 0x3080C0
DESCRIPTION = """presentation
 title "Packed show"
 width %d
 height %d
 bgcolor 0x101010
 start One
page One
element UNIV
 left 0.0
 top 0.0
 width 1.0
 height 1.0
 bgcolor 0x%06X
""" % (PAGE_W, PAGE_H, FILL)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def presentation_of(path):
    """The bytes of the RCDATA "PRESENTATION" resource (first language), read with the struct module."""
    d = open(path, "rb").read()
    pe = struct.unpack_from("<I", d, 0x3C)[0]
    count, optional_size = struct.unpack_from("<H", d, pe + 6)[0], struct.unpack_from("<H", d, pe + 20)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", d, optional)[0] == 0x10B else 112)
    rva = struct.unpack_from("<I", d, directories + 16)[0]
    for i in range(count):
        _, va, _, raw = struct.unpack_from("<IIII", d, optional + optional_size + 40 * i + 8)
        if va == rva:
            base = raw
    def entries(offset):
        named, ids = struct.unpack_from("<HH", d, base + offset + 12)
        return [struct.unpack_from("<II", d, base + offset + 16 + 8 * k) for k in range(named + ids)]
    for name, offset in entries(0):
        if name == 10:
            first_name, names = entries(offset & 0x7FFFFFFF)[0]
            length = struct.unpack_from("<H", d, base + (first_name & 0x7FFFFFFF))[0]
            start = base + (first_name & 0x7FFFFFFF) + 2
            assert d[start:start + 2 * length].decode("utf-16-le") == "PRESENTATION"
            leaf = entries(names & 0x7FFFFFFF)[0][1]
            data_rva, size = struct.unpack_from("<II", d, base + leaf)
            return d[base + data_rva - rva:base + data_rva - rva + size]
    return None


def readobj(path, *options):
    r = subprocess.run(["llvm-readobj"] + list(options) + [path], stdout=subprocess.PIPE, text=True, check=True)
    return r.stdout


def normalised(text):
    """readobj's text with the values that may differ replaced by '*': the file name, the resource
    section's sizes, the relocation section's place, every data address, and the PRESENTATION
    resource's size and bytes."""
    out, section, in_show, show_indent = [], None, False, 0
    for line in text.splitlines():
        stripped = line.strip()
        indent = len(line) - len(stripped)
        if stripped.startswith("File:"):
            line = "File: *"
        m = re.match(r"Name: (\S+)", stripped)
        if m and stripped.startswith("Name: ."):
            section = m.group(1)
        if section == ".rsrc" and re.match(r"(VirtualSize|RawDataSize):", stripped):
            line = line.split(":")[0] + ": *"
        if section == ".reloc" and re.match(r"(VirtualAddress|PointerToRawData):", stripped):
            line = line.split(":")[0] + ": *"
        if stripped.startswith("DataRVA:"):
            line = line.split(":")[0] + ": *"
        if stripped.startswith("Name: PRESENTATION"):
            in_show, show_indent = True, indent
        elif in_show and indent <= show_indent:
            in_show = False
        if in_show and (stripped.startswith("DataSize:") or re.match(r"[0-9A-F]{4,}: ", stripped)):
            continue
        out.append(line)
    return out


def header_values(path):
    text = readobj(path, "--file-headers", "--sections")
    values = {k: int(v, 0) for k, v in re.findall(r"^\s*(SizeOfImage|SectionAlignment): (\S+)$", text, re.M)}
    sections = re.findall(r"VirtualSize: (0x[0-9A-F]+)\s+VirtualAddress: (0x[0-9A-F]+)\s+RawDataSize: (\d+)", text)
    return values, [(int(vs, 16), int(va, 16), int(raw)) for vs, va, raw in sections]


def run_host(folder, qdk, output):
    r = subprocess.run([WINE, os.path.join(folder, "packager_repack_host.exe"), windows_path(qdk),
                        windows_path(output)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=120)
    return r.returncode


def set_up_folder(work, name, host_dir, template_dir, templates):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for f in ("packager_repack_host.exe", "ferrow.dll"):
        shutil.copy(os.path.join(host_dir, f), folder)
    for source, target in templates:
        shutil.copy(os.path.join(template_dir, source), os.path.join(folder, target))
    return folder


def check_template(work, label, host_dir, template_dir, template, extension, qdk, failures):
    """Re-packs one template; returns the path of the copy, or None."""
    source = os.path.join(template_dir, template)
    folder = set_up_folder(work, label, host_dir, template_dir, [("sandrel.exe", "sandrel.exe"),
                                                                  ("tolvane.scr", "tolvane.scr")])
    out = os.path.join(folder, "show" + extension)
    if run_host(folder, qdk, out) != 0 or not os.path.exists(out):
        failures.append("%s: the output writer failed" % label)
        return None
    show = open(qdk, "rb").read()
    if presentation_of(out) != show:
        failures.append("%s: the copy does not hold the presentation byte for byte" % label)
    a, b = normalised(readobj(source, "--sections", "--coff-resources")), normalised(
        readobj(out, "--sections", "--coff-resources"))
    if a != b:
        diff = [x for x in zip(a, b) if x[0] != x[1]][:5]
        failures.append("%s: llvm-readobj shows other differences: %s" % (label, diff or "lengths"))
    else:
        log("%s: llvm-readobj of template and copy differ only in PRESENTATION and its sizes" % label)
    values, sections = header_values(out)
    last = max(va + (vs or raw) for vs, va, raw in sections)
    align = values["SectionAlignment"]
    if values["SizeOfImage"] != (last + align - 1) // align * align:
        failures.append("%s: SizeOfImage %#x is not the end of the last section" % (label, values["SizeOfImage"]))
    # Again with the copy as the template: the same file.
    again_folder = set_up_folder(work, label + "-again", host_dir, template_dir, [])
    target = "sandrel.exe" if extension == ".exe" else "tolvane.scr"
    shutil.copy(out, os.path.join(again_folder, target))
    again = os.path.join(again_folder, "again" + extension)
    if run_host(again_folder, qdk, again) != 0 or open(again, "rb").read() != open(out, "rb").read():
        failures.append("%s: re-packing the copy again gives another file" % label)
    else:
        log("%s: re-packing the copy again gives the same file" % label)
    # The template with its own presentation: the template itself.
    own = os.path.join(work, label + "-own.qdk")
    with open(own, "wb") as f:
        f.write(presentation_of(source))
    same = os.path.join(again_folder, "same" + extension)
    shutil.copy(source, os.path.join(again_folder, target))
    if run_host(again_folder, own, same) != 0 or open(same, "rb").read() != open(source, "rb").read():
        failures.append("%s: the template with its own presentation is not the template" % label)
    else:
        log("%s: the template re-packed with its own presentation is the template byte for byte" % label)
    return out


class PackedPlayer(Player):
    """A packed player started without arguments: it plays its own resource."""

    def __init__(self, exe, work):
        Program.__init__(self, work, "player-packed", [exe])
        self.work, self.tag = work, "packed"


def play(work, exe, failures):
    """Runs the packed player and checks that its own page shows."""
    player = PackedPlayer(exe, work)
    try:
        wid = player.window("Packed show")
        if wid is None:
            failures.append("the packed player showed no window titled \"Packed show\"")
            return
        end, inside = time.time() + DEADLINE, 0
        while time.time() < end:
            pixels = rgb_pixels(player.shot(wid, "page"))
            inside = sum(1 for p in pixels if p == FILL)
            if inside == PAGE_W * PAGE_H:
                break
            time.sleep(0.5)
        if inside != PAGE_W * PAGE_H:
            failures.append("the packed player's page shows %d of %d pixels in the page colour" % (inside, PAGE_W * PAGE_H))
        else:
            log("the packed x86_64 player plays its embedded presentation (page %dx%d in its colour)" % (PAGE_W, PAGE_H))
    finally:
        player.stop()


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    host, mkqdk, work = sys.argv[1:4]
    extra = sys.argv[4:]
    if not os.environ.get("DISPLAY") or not os.path.exists(WINE) or shutil.which("llvm-readobj") is None:
        log("skipped: no display, wine64 or llvm-readobj")
        return SKIP
    os.makedirs(work, exist_ok=True)
    failures = []
    qdk = make_qdk(mkqdk, work, "show", DESCRIPTION)
    # A presentation large enough to move the relocation section (only read back, not played).
    big = os.path.join(work, "big.qdk")
    with open(big, "wb") as f:
        payload = bytes((i * 7) & 0xFF for i in range(300001))
        f.write(b"APPL" + struct.pack("<I", 8 + len(payload)) + payload)
    host_dir = os.path.dirname(os.path.abspath(host))
    sets = [("win64", host_dir)] + [("extra%d" % i, d) for i, d in enumerate(extra) if os.path.isdir(d)]
    packed_player = None
    for name, template_dir in sets:
        for template, extension in (("sandrel.exe", ".exe"), ("tolvane.scr", ".scr")):
            if not os.path.exists(os.path.join(template_dir, template)):
                failures.append("%s: %s is missing" % (name, template))
                continue
            for size, show in (("small", qdk), ("big", big)):
                out = check_template(work, "%s-%s-%s" % (name, size, template), host_dir, template_dir, template,
                                     extension, show, failures)
                if name == "win64" and extension == ".exe" and size == "small":
                    packed_player = out
    if packed_player:
        play(work, packed_player, failures)
    return finish(failures)


if __name__ == "__main__":
    sys.exit(main())
