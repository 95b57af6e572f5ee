#!/usr/bin/env python3
"""Checks that dependencies point one way, down the layers of the tree:

    base, qdk                         the bottom (qdk uses base)
    render, script, media, fingerprint  use only the bottom (render and script not each other)
    engine                            uses the layers below it
    player, control, authorlib, packager, progress, acquire   the front ends on top
    tools, tests, fuzz, bench         may use anything

Two kinds of dependency are checked: every #include "folder/..." of a source file, and every library a
CMake target of a folder links (by the folder that defines that library). Portable code (outside win/
folders, resource scripts and tests) must not include <windows.h>.

usage: check_layers.py [ROOT]      exit 0 when clean, 1 with one line per offending place
"""
import os
import re
import sys

# Folder -> the folders it may use (itself always).
BOTTOM = {"base", "qdk"}
ALLOWED = {
    "base": set(),
    "qdk": {"base"},
    "render": BOTTOM,
    "script": BOTTOM,
    "media": {"base"},
    "fingerprint": {"base"},
    "engine": BOTTOM | {"render", "script", "media"},
    "player": BOTTOM | {"render", "script", "engine"},
    "control": BOTTOM | {"render", "script", "media", "engine"},
    "authorlib": BOTTOM,
    "packager": BOTTOM | {"authorlib", "engine", "render"},
    "progress": {"base"},
    "acquire": {"base"},
}
# Folders whose code may use anything of the tree.
ANYTHING = {"tools", "tests", "fuzz", "bench", "res"}
SOURCE_SUFFIXES = (".h", ".cpp", ".inc", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
WINDOWS = re.compile(r"^\s*#\s*include\s+<windows\.h>", re.IGNORECASE)


def top_folder(root, path):
    rel = os.path.relpath(path, root)
    return rel.split(os.sep)[0], rel


def walk_sources(root):
    for folder in list(ALLOWED) + sorted(ANYTHING):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if d != "corpus"]
            for name in filenames:
                yield os.path.join(dirpath, name)


def check_includes(root, problems):
    for path in walk_sources(root):
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        folder, rel = top_folder(root, path)
        parts = rel.split(os.sep)
        portable = "win" not in parts[:-1] and not path.endswith(".rc")
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match and folder in ALLOWED:
                    used = match.group(1)
                    if used in ALLOWED and used != folder and used not in ALLOWED[folder]:
                        problems.append(f"{rel}:{number}: {folder}/ includes {used}/ (against the layers)")
                if portable and folder in ALLOWED and WINDOWS.match(line):
                    problems.append(f"{rel}:{number}: portable code includes <windows.h> (outside a win/ folder)")


TARGET = re.compile(r"\badd_(?:library|executable)\(\s*([A-Za-z0-9_]+)")
LINKS = re.compile(r"\btarget_link_libraries\(\s*([A-Za-z0-9_]+)((?:[^()]|\([^()]*\))*)\)", re.S)


def check_links(root, problems):
    owner = {}  # target -> folder
    files = []
    for path in walk_sources_cmake(root):
        folder, rel = top_folder(root, path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        files.append((folder, rel, text))
        for match in TARGET.finditer(text):
            owner.setdefault(match.group(1), folder)
    for folder, rel, text in files:
        if folder not in ALLOWED:
            continue
        for match in LINKS.finditer(text):
            for word in re.findall(r"[A-Za-z0-9_]+", match.group(2)):
                used = owner.get(word)
                if used in ALLOWED and used != folder and used not in ALLOWED[folder]:
                    problems.append(f"{rel}: {match.group(1)} ({folder}/) links {word} ({used}/), against the layers")


def walk_sources_cmake(root):
    for folder in list(ALLOWED) + sorted(ANYTHING):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d != "corpus"]
            if "CMakeLists.txt" in filenames:
                yield os.path.join(dirpath, "CMakeLists.txt")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    check_includes(root, problems)
    check_links(root, problems)
    for line in problems:
        print(line)
    if problems:
        print(f"check_layers: {len(problems)} dependencies against the layers")
        return 1
    print("check_layers: every include and link points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
