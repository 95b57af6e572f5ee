#!/usr/bin/env python3
"""Writes the seed corpora of the fingerprint fuzz targets into fuzz/corpus/<target>/."""
import os
import struct
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'corpus')


def vlq(v):
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append((v & 0x7F) | 0x80)
        v >>= 7
    return bytes(reversed(groups))


def mat(type_name, rows, cols, data):
    return b'MAT\n' + type_name + b'bin\n' + struct.pack('>II', rows, cols) + data


def meta(frames):
    body = b''.join(bytes([len(i)]) + i + vlq(len(v)) + v for i, v in frames)
    return b'META' + vlq(len(body)) + body


def feat(fid, name, type_name, parts):
    return struct.pack('>HH', 2, fid) + bytes([len(name)]) + name + bytes([len(type_name)]) + type_name + parts


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


flt11 = mat(b'flt\0', 1, 1, struct.pack('>f', 1.0))
flt12 = mat(b'flt\0', 1, 2, struct.pack('>ff', 0.5, 1.0))
write('fuzz_fingerprint_mat', 'flt_1x1', flt11)
write('fuzz_fingerprint_mat', 'uint_2x2', mat(b'uint', 2, 2, struct.pack('>IIII', 1, 2, 3, 0xFFFFFFFF)))
write('fuzz_fingerprint_mat', 'uchr_txt', b'MAT\nuchrtxt\n2\n3\n1 2 3\n4.9 5 6\n')
write('fuzz_fingerprint_mat', 'empty', mat(b'flt\0', 0, 0, b''))

time_block = meta([(b'TIME', struct.pack('>I', 42))])
write('fuzz_fingerprint_meta', 'time', time_block)
write('fuzz_fingerprint_meta', 'ver_cuid', meta([(b'Cuid', struct.pack('>I', 21)), (b'VER', b'V6'), (b'T' * 200, b'x' * 300)]))

edg = feat(2027, b'EDG', b'flt', b'\x03' + flt12)
param = b'\x05Param\x02' + b'\x06string\x01\x08msPerRow\x0230' + b'\x03int\x01\x06H_SIZE\x04' + struct.pack('>i', 256)
quant_desc = struct.pack('>IH', 6 + 14 + 22, 2) + struct.pack('>BffHHB', 1, 0, 2, 1, 256, 0) + \
    struct.pack('>BffHHBff', 4, 0, 1, 1, 16, 0, 0.5, 2.0)
write('fuzz_fingerprint_featobj', 'edg', edg)
write('fuzz_fingerprint_featobj', 'edg_param', feat(2027, b'HUE', b'flt', param + b'\x03' + flt12))
write('fuzz_fingerprint_featobj', 'quant', feat(77, b'Q', b'uchr', b'\x05Quant' + quant_desc + b'\x03' + mat(b'uchr', 1, 2, b'\x80\x08')))
sfm_params = b'\x05Param\x01\x03int\x03\x02lf\x04' + struct.pack('>i', 250) + b'\x02sr\x04' + struct.pack('>i', 1) + \
    b'\x02uf\x04' + struct.pack('>i', 4000)
write('fuzz_fingerprint_featobj', 'sfm', feat(2, b'SFM', b'uchr', sfm_params + b'\x03' + mat(b'uchr', 1, 4, b'\x10\x20\x30\x40')))

ver_block = meta([(b'VER', b'V6')])
write('fuzz_fingerprint_auid', 'ver22', b'AUID' + struct.pack('>I', 5) + vlq(len(ver_block) + 1) + b'\x00' + ver_block)
image = meta([(b'Cuid', struct.pack('>I', 21)), (b'VER', b'V6'), (b'FeatObj', edg)])
write('fuzz_fingerprint_auid', 'image', b'AUID' + struct.pack('>I', 5) + vlq(len(image) + 1) + b'\x00' + image)
part = b'1' + vlq(6) + b'PUBKEY' + vlq(4) + b'SIG!'
write('fuzz_fingerprint_auid', 'signed', b'AUID' + struct.pack('>I', 5) + vlq(len(part) + 1 + len(ver_block)) + vlq(len(part)) + part + ver_block)

fpar = b'FPAR' + struct.pack('>ffi', 250.0, 4000.0, 32)
subs = b'VERS\x04F2C7' + fpar + b'FEAT' + vlq(28) + b'DATA' + flt11
older = b'AUID' + struct.pack('>I', 4) + vlq(len(subs) + len(time_block)) + subs + time_block
write('fuzz_fingerprint_auid', 'older_v4', older)
write('fuzz_fingerprint_container', 'older_v4', older)
oldest_subs = b'VERS' + struct.pack('>I', 3) + b'F2x\0' + b'TUID' + struct.pack('>i', -2) + fpar + \
    b'FEAT' + struct.pack('>I', 28) + b'DATA' + flt11
write('fuzz_fingerprint_container', 'oldest', b'AUID' + struct.pack('>I', 256) + oldest_subs + time_block)
id3 = b'ID3\x04\x00\x00' + bytes([0, 0, 0, 20]) + b'TIT2\x00\x00\x00\x06\x00\x00\x03abcd\x00' + b'\0' * 4
v3_subs = b'VERS\x04F2C7' + b'TUID' + struct.pack('>Q', 5) + b'FEAT' + vlq(28) + b'DATA' + flt11
dsig = meta([(b'TIME', struct.pack('>I', 7)), (b'dsig', b'\x01' + vlq(6) + b'PUBKEY' + vlq(4) + b'SIG!')])
write('fuzz_fingerprint_container', 'v3_id3', b'AUID' + struct.pack('>I', 3) + vlq(len(v3_subs) + len(dsig)) + v3_subs + dsig + id3 + b'AUID')
