#!/usr/bin/env python3
"""Writes the seeds of fuzz_engine_keyframes: a choice byte (presentation kind, element geometry,
start time), then a key list's bytes (descriptors 0x109 back to back, without the list's length word):
keys with values chunks, keys with placement flags only, and keys with both.

usage: make_keyframe_corpus.py OUTPUT_FOLDER"""
import os
import struct
import sys

LEFT, TOP, WIDTH, HEIGHT = 0, 1, 9, 10


def chunk(values):
    """A UNIV chunk with dword properties (ids below 32): tag, size, mask, values in id order."""
    mask = 0
    body = b""
    for pid in sorted(values):
        mask |= 1 << pid
        body += struct.pack("<I", values[pid] & 0xFFFFFFFF)
    return b"UNIV" + struct.pack("<II", 12 + len(body), mask) + body


def key(time, values=None, flags=None):
    """A descriptor 0x109: 0 time, 1 the values chunk as data, 4 placement flags."""
    mask = 1
    body = struct.pack("<I", time)
    if values is not None:
        data = chunk(values)
        mask |= 1 << 1
        body += struct.pack("<I", len(data)) + data
    if flags is not None:
        mask |= 1 << 4
        body += struct.pack("<I", flags)
    rest = struct.pack("<I", mask) + body
    return struct.pack("<I", len(rest)) + rest


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    geometry = 0x3C  # left, top, width and height present
    seeds = {
        "slide": bytes([geometry]) + key(0, {LEFT: 0}) + key(1000, {LEFT: 0x8000}),
        "flags": bytes([geometry]) + key(0, flags=0x1 | 0x20) + key(1000, flags=0x4000 | 0xC00),
        "mixed": bytes([geometry | 0x40]) + key(0, {LEFT: 0, WIDTH: 0x1000}, flags=8) + key(500, flags=0x1000)
        + key(1000, {LEFT: -0x8000, TOP: 0x10000, WIDTH: 0, HEIGHT: 0x4000}),
        "bare": bytes([0x04]) + key(0, flags=0x1) + key(200, flags=0x4)
        + key(400, {HEIGHT: 7}),
        "hosted": bytes([geometry | 2]) + key(0, flags=0x40) + key(10, {TOP: 5}),
        "empty": bytes([geometry]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
