#!/usr/bin/env python3
"""Lists every resource of a PE file as pefile sees it, one line each:
TYPE NAME LANGUAGE FILE_OFFSET SIZE, where TYPE and NAME are #number or s:<UTF-16LE hex>.
Used by the resource-walker tests as the reference."""
import sys

import pefile


def ident(entry):
    if entry.name is not None:
        return "s:" + entry.name.string.decode("utf-8", "surrogatepass").encode("utf-16-le", "surrogatepass").hex()
    return "#%d" % entry.id


pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
for t in root.entries if root is not None else []:
    if not hasattr(t, "directory"):
        continue
    for n in t.directory.entries:
        if not hasattr(n, "directory"):
            continue
        for lang in n.directory.entries:
            if not hasattr(lang, "data"):
                continue
            rva = lang.data.struct.OffsetToData
            print(ident(t), ident(n), lang.id, pe.get_offset_from_rva(rva), lang.data.struct.Size)
