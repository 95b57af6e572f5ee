#!/usr/bin/env python3
"""Writes the seed corpora of the typed-message and database fuzz targets into fuzz/corpus/<target>/:
an empty default database stream (210 bytes), one with two entries, and typed messages with every tag."""
import os
import struct

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'corpus')


def u32(v):
    return b'3' + struct.pack('>I', 4) + struct.pack('>I', v & 0xFFFFFFFF)


def f32(v):
    return b'3' + struct.pack('>I', 4) + struct.pack('>f', v)


def u64(v):
    return b'4' + struct.pack('>I', 8) + struct.pack('>Q', v)


def text(b):
    return b'5' + struct.pack('>I', len(b)) + b


def message(fields):
    body = fields + b'X'
    return b'QRV1\0' + struct.pack('>I', len(body)) + body


# Default groups: effective weight, vector length.
GROUPS = [(0.1, 192), (0.2, 256), (0.15, 64), (0.15, 64)]


def database(entries):
    f = u32(1) + text(b'V6') + u32(2)
    f += u32(0) + f32(50.0) + f32(0.5) + u32(1) + f32(50.0) + f32(0.1)
    f += u32(len(GROUPS))
    for weight, length in GROUPS:
        f += f32(weight) + u32(0) + u32(len(entries))
        for index, (ident, flag) in enumerate(entries):
            f += u32(index) + u64(ident) + u32(flag) + u32(length) + u32(1)
            f += b''.join(f32(((k * 7 + ident) % 13) / 13.0) for k in range(length))
    m = message(f)
    return struct.pack('>I', len(m)) + m


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


empty = database([])
assert len(empty) == 210, len(empty)
write('fuzz_fingerprint_database', 'empty', empty)
two = database([(5, 0), (7, 3)])
assert len(two) == 210 + 2 * 5380
write('fuzz_fingerprint_database', 'two_entries', two)
write('fuzz_fingerprint_database', 'wrong_header', empty[:4] + b'QRV2' + empty[8:])

scalars = (b'1' + struct.pack('>I', 1) + b'\xff' + b'2' + struct.pack('>I', 2) + b'\xff\xfe' + u32(300) +
           u64(0x0102030405060708))
sequences = (text(b'abc') + b'6' + struct.pack('>I', 2) + b'\x01\x02\x03\x04' + b'7' + struct.pack('>I', 1) +
             b'\x00\x00\x00\x05' + b'8' + struct.pack('>I', 1) + b'\x00' * 7 + b'\x06')
write('fuzz_fingerprint_message', 'every_tag', message(scalars + sequences) + b'')
write('fuzz_fingerprint_message', 'empty', message(b''))
write('fuzz_fingerprint_message', 'database', two[4:])
