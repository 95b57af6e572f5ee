#!/usr/bin/env python3
"""Checks RVWIA.dll's operation tables after every build, as a host compiled by the platform's usual
compiler will use them: each of the device object's 19 slots, an item's 14 and a handler list's 10
holds the operation of its place, and on 32-bit x86 each operation is thiscall (it returns with
`ret` popping exactly its stack arguments, the object coming in ECX), while the two exports are cdecl
(plain `ret`). The 32-bit build cannot run on these machines, so this is how its tables are checked;
the 64-bit build is also called slot by slot by the C host program under Wine.

usage: check_slots.py <objdump> <nm> <RVWIA.dll>
"""
import re
import subprocess
import sys

# (class, [(operation, bytes of stack arguments on 32-bit x86)]) in slot order.
TABLES = [
    ("acquire::RvwiaObject", [
        ("GetDeviceCountByType", 4), ("GetDeviceCount", 0), ("GetDeviceType", 4), ("GetDeviceInfoById", 8),
        ("GetDeviceInfo", 8), ("OpenDevice", 4), ("GetFirstItem", 0), ("GetNextItem", 0),
        ("SetCurrentFolder", 4), ("IsRootFolder", 0), ("FindItem", 4), ("TransferItem", 8), ("DeleteItem", 4),
        ("ShowImageDialog", 4), ("SetNotifyWindow", 8), ("RegisterHandlerClsid", 20),
        ("RegisterHandlerProgram", 20), ("GetHandlerList", 4), ("SetEventCallback", 4)]),
    ("acquire::ItemObject", [
        ("Delete", 0), ("GetKind", 0), ("GetFormat", 0), ("GetName", 0), ("GetFullName", 0), ("GetExtension", 0),
        ("GetThumbWidth", 0), ("GetThumbHeight", 0), ("GetThumbSize", 0), ("GetThumbData", 0),
        ("GetThumbDIB", 0), ("GetPixelSize", 8), ("GetItemTime", 4), ("GetItemSize", 0)]),
    ("acquire::HandlerListObject", [
        ("Delete", 0), ("GetDeviceId", 0), ("GetCount", 0), ("GetName", 4), ("GetDescription", 4), ("GetIcon", 4),
        ("GetCommandLine", 4), ("GetClsid", 4), ("IsDefault", 4), ("Destroy", 4)]),
]
EXPORTS = ["CreateRVWIA", "DestroyRVWIA"]  # cdecl: the caller pops


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def main():
    objdump, nm, dll = sys.argv[1:4]
    x86 = "pei-i386" in run(objdump, "-f", dll)
    pointer = 4 if x86 else 8
    names = {}  # address -> names
    vtables = {}
    for line in run(nm, "-C", dll).splitlines():
        match = re.match(r"([0-9a-f]+) (\w) (.*)$", line)
        if not match:
            continue
        address, kind, name = int(match.group(1), 16), match.group(2), match.group(3)
        if name.startswith("vtable for "):
            vtables[name[len("vtable for "):]] = address
        elif kind in "Tt":
            names.setdefault(address, []).append(re.sub(r"@\d+$", "", name))
    starts = sorted(names)

    def words(address, count):
        text = run(objdump, "-s", "-j", ".rdata", f"--start-address={address:#x}",
                   f"--stop-address={address + count * pointer:#x}", dll)
        data = bytearray()
        for line in text.splitlines():
            match = re.match(r"\s*([0-9a-f]+)\s((?:\s?[0-9a-f]{2,8}){1,4})", line)
            if match and int(match.group(1), 16) >= address:
                data += bytes.fromhex("".join(match.group(2).split()))
        return [int.from_bytes(data[i * pointer:(i + 1) * pointer], "little") for i in range(count)]

    def returns(address, seen=()):
        """The bytes popped by every `ret` of the function at `address` (following tail jumps)."""
        following = [a for a in starts if a > address]
        end = following[0] if following else address + 4096
        text = run(objdump, "-d", f"--start-address={address:#x}", f"--stop-address={end:#x}", dll)
        pops = set()
        jumps = set()
        for line in text.splitlines():
            match = re.search(r"\tret\s*(?:\$0x([0-9a-f]+))?\s*$", line)
            if match:
                pops.add(int(match.group(1) or "0", 16))
            match = re.search(r"\tjmp\s+([0-9a-f]+) <", line)
            if match and int(match.group(1), 16) in names and int(match.group(1), 16) not in seen:
                jumps.add(int(match.group(1), 16))
        for target in jumps:
            pops |= returns(target, seen + (address,))
        return pops

    problems = []
    for owner, slots in TABLES:
        if owner not in vtables:
            problems.append(f"no table of {owner}")
            continue
        # The object points past the offset to the top and the type information.
        for index, (target, (operation, popped)) in enumerate(zip(words(vtables[owner] + 2 * pointer, len(slots)),
                                                                   slots)):
            here = names.get(target, [])
            if not any(f"{owner}::{operation}(" in name for name in here):
                problems.append(f"{owner} slot {index} is {here or hex(target)}, not {operation}")
            elif x86 and returns(target) != {popped}:
                problems.append(f"{owner}::{operation} pops {sorted(returns(target))} bytes, not {popped} (thiscall)")
    if x86:
        for export in EXPORTS:
            found = [a for a, n in names.items() if export in n]
            if not found or returns(found[0]) != {0}:
                problems.append(f"{export} is not cdecl")
    if problems:
        print(f"{dll}: " + "; ".join(problems))
        return 1
    counted = sum(len(slots) for _, slots in TABLES)
    convention = "thiscall, the exports cdecl" if x86 else "x64"
    print(f"{dll}: {counted} slots in their places ({convention})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
