#!/usr/bin/env python3
"""Writes the seeds of fuzz_engine_text_edit: a text (plain or RTF) and a zero byte, then operation
pairs (operation, argument) as text_edit_fuzz.cpp reads them: typing, keys, Shift selections, formats,
insertions, clicks, reads and failing allocations.

usage: make_text_edit_corpus.py OUTPUT_FOLDER"""
import os
import sys

TYPE, KEY, SHIFT_DOWN, SHIFT_UP, SELECT, CHAR_FORMAT, PARA_FORMAT, INSERT_RTF = range(8)
INSERT_PLAIN, DELETE, CLICK, MOVE, READ, GET_FORMATS, FAIL, BAD_RTF = range(8, 16)
LEFT, RIGHT, UP, DOWN, HOME, END, BACK, DELETE_KEY, RETURN, TAB, PAGE_UP, PAGE_DOWN = range(12)

SEEDS = {
    "typing": (b"Hello world", [(KEY, END), (TYPE, 0), (TYPE, 1), (KEY, LEFT), (KEY, BACK), (KEY, RETURN),
                                (TYPE, 2), (KEY, TAB), (KEY, UP), (KEY, DELETE_KEY)]),
    "selection": (b"{\\rtf1 one {\\b two}\\par three}",
                  [(SHIFT_DOWN, 0), (KEY, RIGHT), (KEY, RIGHT), (KEY, DOWN), (SHIFT_UP, 0), (CHAR_FORMAT, 3),
                   (TYPE, 4), (SELECT, 1), (READ, 1), (DELETE, 0), (GET_FORMATS, 0)]),
    "insert": (b"ab\r\ncd\tef", [(KEY, DOWN), (INSERT_RTF, 1), (INSERT_PLAIN, 1), (BAD_RTF, 0), (SELECT, 1),
                                 (INSERT_RTF, 0), (READ, 0), (KEY, PAGE_UP), (KEY, PAGE_DOWN)]),
    "mouse": (b"{\\rtf1\\qc centred\\line text\\par}", [(CLICK, 40), (MOVE, 200), (CLICK, 7), (PARA_FORMAT, 2),
                                                      (TYPE, 5), (KEY, HOME), (KEY, BACK)]),
    "failures": (b"abc def ghi", [(FAIL, 0), (FAIL, 1), (FAIL, 2), (FAIL, 3), (FAIL, 5), (SELECT, 1), (FAIL, 4),
                                  (FAIL, 6), (FAIL, 7)]),
    "empty": (b"", [(TYPE, 0), (KEY, BACK), (KEY, BACK), (KEY, RETURN), (SELECT, 1), (DELETE, 0)]),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (text, operations) in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text + b"\0" + bytes(b for pair in operations for b in pair))


if __name__ == "__main__":
    main()
