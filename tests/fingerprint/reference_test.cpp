// Checks against references written independently in Python: MAT buffers and META blocks packed
// with the struct module, and the quantizers computed with numpy in float32/float64. Skipped when no
// python3 (with numpy for the quantizers) is found, e.g. under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fingerprint/byte_io.h"
#include "fingerprint/heap_matrix.h"
#include "fingerprint/meta_frame.h"
#include "fingerprint/quant.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

// Writes records that the test reads in the same order. An M record holds type code, rows,
// columns, the raw values and the expected MAT buffer behind its length; an E record holds the
// frame count, each id and value behind their lengths, and the expected META block; Z ends the
// file. The record fields are little-endian, the integers inside the MAT buffers big-endian. Empty
// matrices occur, and the value sizes 127, 128, 16383 and 16384 lie on both sides of the points
// where the length grows by a byte.
const char* const kStructScript = R"PY(
import random, struct, sys
random.seed(int(sys.argv[2]))
def vlq(v):
    groups = [v & 0x7F]
    v >>= 7
    while v:
        groups.append((v & 0x7F) | 0x80)
        v >>= 7
    return bytes(reversed(groups))
out = bytearray()
types = [(b'flt\0', '<I', '>I', 4), (b'uchr', 'B', 'B', 1), (b'uint', '<I', '>I', 4)]
for case in range(60):
    code = case % 3
    name, little, big, size = types[code]
    rows, cols = random.randint(0, 6), random.randint(0, 9)
    bits = [random.getrandbits(8 * size) for _ in range(rows * cols)]
    mat = b'MAT\n' + name + b'bin\n' + struct.pack('>II', rows, cols) + b''.join(struct.pack(big, b) for b in bits)
    out += b'M' + struct.pack('<BII', code, rows, cols) + b''.join(struct.pack(little, b) for b in bits)
    out += struct.pack('<I', len(mat)) + mat
for case in range(40):
    frames = []
    for _ in range(random.randint(1, 6)):
        ident = random.randbytes(random.choice([1, 4, 7, random.randint(1, 255), 255]))
        size = random.choice([0, 1, 127, 128, 200, 16383, 16384, 70000, random.randint(0, 3000)])
        frames.append((ident, random.randbytes(size)))
    body = b''.join(struct.pack('B', len(i)) + i + vlq(len(v)) + v for i, v in frames)
    block = b'META' + vlq(len(body)) + body
    out += b'E' + struct.pack('<I', len(frames))
    for i, v in frames:
        out += struct.pack('<I', len(i)) + i + struct.pack('<I', len(v)) + v
    out += struct.pack('<I', len(block)) + block
out += b'Z'
open(sys.argv[1], 'wb').write(out)
)PY";

// Writes the sample count and the float32 samples, then for each case one level byte per sample,
// the number of levels and their values as float64. Range ends and steps are rounded to float32
// first and the rest is computed in float64, as the rounding decides on which side of a boundary a
// sample falls. The samples mix ranges inside, around and far outside those of the quantizers; the
// first 512 are multiples of 1/256, and sample 512 is NaN. The polynomial case writes no values,
// so only its levels are compared.
const char* const kNumpyScript = R"PY(
import sys
import numpy as np
rng = np.random.default_rng(int(sys.argv[2]))
f32 = np.float32
n = 100000
x = np.concatenate([rng.uniform(-0.2, 1.2, n // 4), rng.uniform(-0.01, 0.12, n // 4),
                    10.0 ** rng.uniform(-11, 0.5, n // 4), rng.uniform(-4.0, 8.0, n - 3 * (n // 4))]).astype(f32)
x[:512] = (np.arange(512) / f32(256)).astype(f32)   # exact boundaries of the unit quantizer
x[512] = np.nan
x64 = x.astype(np.float64)

def step_of(lo, hi, levels, flag):
    return (f32(f32(hi) - f32(lo)) / f32(levels - 1 if flag else levels)).astype(f32)

def linear(v, lo, hi, levels, flag):
    lo32, hi32 = f32(lo), f32(hi)
    step = step_of(lo, hi, levels, flag)
    with np.errstate(invalid='ignore'):
        q = np.floor((v - np.float64(lo32)) * (1.0 / np.float64(step)))
    q = np.clip(np.nan_to_num(q, nan=0.0), 0, levels - 1)
    q = np.where(v <= np.float64(lo32), 0, np.where(v >= np.float64(hi32), levels - 1, q))
    return np.where(np.isnan(v), 0, q).astype(np.int64)

def linear_values(lo, hi, levels, flag):
    step = np.float64(step_of(lo, hi, levels, flag))
    v = (np.arange(levels) + 0.5) * step + np.float64(f32(lo))
    if flag:
        v[0] = np.float64(f32(lo))
    return v

def log_q(lo, hi, levels, flag):
    eps = f32(10.0 ** np.float64(f32(lo)))
    with np.errstate(divide='ignore', invalid='ignore'):
        y = np.log10(np.where(x64 > 0, x64, 1.0))
    q = linear(y, lo, hi, levels, flag)
    return np.where(np.isnan(x64) | (x64 <= np.float64(eps)), 0, q)

def sine_q(lo, hi, levels):
    d = abs(np.float64(f32(hi)) - np.float64(f32(lo)))
    s = np.sin(np.pi * (x64 - np.float64(f32(lo))) / (2 * d))
    with np.errstate(invalid='ignore'):
        q = np.clip(np.nan_to_num(np.floor(levels * s * s), nan=0.0), 0, levels - 1)
    q = np.where(x64 <= np.float64(f32(lo)), 0, np.where(x64 >= np.float64(f32(hi)), levels - 1, q))
    return np.where(np.isnan(x64), 0, q).astype(np.int64)

def sine_values(lo, hi, levels):
    d = abs(np.float64(f32(hi)) - np.float64(f32(lo)))
    return np.arcsin(np.sqrt((np.arange(levels) + 0.5) / levels)) * 2 * d / np.pi + np.float64(f32(lo))

def poly_q(lo, hi, levels, p1, p2):
    a = f32(f32(p1) + f32(p2) - f32(2)); b = f32(f32(1) - a - f32(p1)); c = f32(p1)
    d = abs(np.float64(f32(hi)) - np.float64(f32(lo)))
    t = ((x64 - np.float64(f32(lo))) / d).astype(f32).astype(np.float64)
    p = np.float64(a) * t ** 3 + np.float64(b) * t ** 2 + np.float64(c) * t
    with np.errstate(invalid='ignore'):
        q = np.clip(np.nan_to_num(np.floor(p * levels), nan=0.0), 0, levels - 1)
    q = np.where(x64 <= np.float64(f32(lo)), 0, np.where(x64 >= np.float64(f32(hi)), levels - 1, q))
    return np.where(np.isnan(x64), 0, q).astype(np.int64)

cases = [
    (linear(x64, 0.0, 1.0, 256, False), linear_values(0.0, 1.0, 256, False)),
    (linear(x64, 0.0, 1.0, 256, True), linear_values(0.0, 1.0, 256, True)),
    (linear(x64, 0.0, 0.1, 256, False), linear_values(0.0, 0.1, 256, False)),
    (log_q(-9.0, -1.0, 256, False), 10.0 ** linear_values(-9.0, -1.0, 256, False)),
    (linear(x64, -3.5, 7.25, 100, False), linear_values(-3.5, 7.25, 100, False)),
    (sine_q(0.0, 2.0, 64), sine_values(0.0, 2.0, 64)),
    (poly_q(0.0, 1.0, 256, 0.5, 2.0), np.zeros(0)),
]
with open(sys.argv[1], 'wb') as out:
    out.write(np.uint32(n).tobytes())
    out.write(x.astype('<f4').tobytes())
    for levels, values in cases:
        out.write(levels.astype(np.uint8).tobytes())
        out.write(np.uint32(len(values)).tobytes())
        out.write(values.astype('<f8').tobytes())
)PY";

// Walks through the reference file from front to back. No field carries a tag of its own, so the
// reads must follow the order in which the script wrote them.
struct Reader {
  // Only a reference, so the file's bytes must outlive the reader.
  const Bytes& bytes;
  size_t pos = 0;
  uint32_t u32() {
    uint32_t v = 0;
    // Copied instead of read through a pointer, because the one-byte fields leave pos at odd
    // offsets.
    std::memcpy(&v, bytes.data() + pos, 4);  // the references are written little-endian, as this host
    pos += 4;
    return v;
  }
  uint8_t u8() { return bytes[pos++]; }
  // The next n bytes must exist in the file; the lengths the script writes are what keeps pos
  // inside it.
  Bytes take(size_t n) {
    Bytes out(bytes.begin() + pos, bytes.begin() + pos + n);
    pos += n;
    return out;
  }
};

// Takes one M record after its header from the reader and checks both directions: the matrix must
// write exactly the expected buffer, and that buffer must read back to the same values.
template <class T>
void CheckMat(Reader& in, uint32_t rows, uint32_t columns) {
  HeapMatrix<T> m(rows, columns);
  Bytes values = in.take(size_t(rows) * columns * sizeof(T));
  // With no rows or no columns there is nothing to copy, and the data pointers need not point to
  // anything.
  if (!values.empty()) std::memcpy(m.getData(), values.data(), values.size());
  // The inner call runs first and moves the reader past the length, so take starts at the buffer
  // itself.
  Bytes expected = in.take(in.u32());
  Bytes written(size_t(m.getBufferSize()));
  // The script packs the same "bin" tag after the type name, so the buffers can be compared byte
  // for byte.
  m.writeBuffer(written.data(), written.size(), "bin");
  EXPECT_EQ(written, expected) << TypeInfo<T>::name << " " << rows << "x" << columns;
  HeapMatrix<T> back;
  EXPECT_EQ(back.readBuffer(expected.data(), expected.size()), expected.size());
  // A failed size check leaves this function before memcmp could run past a smaller matrix. The
  // record has been consumed by then, so the caller's position still fits the next one.
  ASSERT_EQ(back.getRows(), rows);
  ASSERT_EQ(back.getColumns(), columns);
  if (!values.empty()) {
    // The script draws random bit patterns, so floats may be NaN, which never equals itself; only
    // the bytes can be compared.
    EXPECT_EQ(std::memcmp(back.getData(), values.data(), values.size()), 0);
  }
}

}  // namespace

TEST(PythonReference, MatBuffersAndMetaBlocks) {
  std::string python = FindPython("struct");
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  TempDir dir;
  WriteFile(dir / "ref.py", Text(kStructScript));
  // The quotes keep paths with spaces together. The last argument seeds the script's random
  // generator, so the cases depend on it and not on the time of the run.
  ASSERT_EQ(RunCommand(python + " '" + (dir / "ref.py").string() + "' '" + (dir / "cases.bin").string() + "' 9101"), 0);
  Bytes bytes = ReadFile(dir / "cases.bin");
  Reader in{bytes};
  int mats = 0, metas = 0;
  while (in.pos < bytes.size()) {
    uint8_t kind = in.u8();
    if (kind == 'Z') break;
    if (kind == 'M') {
      uint8_t code = in.u8();
      uint32_t rows = in.u32(), columns = in.u32();
      // The codes follow the order of the script's types list: float, byte, unsigned integer. The
      // template argument sets the size of the values taken, so a wrong pairing would shift all
      // later reads.
      if (code == 0) CheckMat<float>(in, rows, columns);
      if (code == 1) CheckMat<uint8_t>(in, rows, columns);
      if (code == 2) CheckMat<uint32_t>(in, rows, columns);
      ++mats;
    } else {
      // Any other kind means the reader has lost its place, and going on would take arbitrary
      // bytes for lengths.
      ASSERT_EQ(kind, 'E');
      uint32_t count = in.u32();
      CMetaVec list;
      std::vector<std::pair<Bytes, Bytes>> frames;
      for (uint32_t i = 0; i < count; ++i) {
        Bytes id = in.take(in.u32());
        Bytes value = in.take(in.u32());
        // add reserves the value area and the caller fills it. The id is passed with its length,
        // as random ids may contain NUL bytes.
        uint8_t* area = list.add(uint32_t(id.size()), id.data(), uint32_t(value.size()));
        if (!value.empty()) std::memcpy(area, value.data(), value.size());
        // Kept apart from the list, so that the frames read back are compared with the script's
        // bytes and not with our own copy.
        frames.emplace_back(id, value);
      }
      Bytes expected = in.take(in.u32());
      Bytes written(size_t(list.getBlockSize()));
      // The size computed beforehand has to match the bytes written, also where block or value
      // lengths take several bytes.
      EXPECT_EQ(list.writeBlock(written.data()), written.size());
      EXPECT_EQ(written, expected);
      CMetaVec back;
      EXPECT_EQ(back.readBlock(expected.data(), expected.size()), expected.size());
      ASSERT_EQ(back.count(), int32_t(count));
      for (uint32_t i = 0; i < count; ++i) {
        const SMetaFrame& frame = back.getFrame(int32_t(i));
        // Compared by length and not as text, since an id may hold a NUL in the middle.
        EXPECT_EQ(Bytes(frame.getId(), frame.getId() + frame.getIdLength()), frames[i].first);
        EXPECT_EQ(Bytes(frame.getValue(), frame.getValue() + frame.getValueLength()), frames[i].second);
      }
      ++metas;
    }
  }
  // Guards against a loop that ends early: 60 and 40 are the case counts in the script.
  EXPECT_EQ(mats, 60);
  EXPECT_EQ(metas, 40);
}

TEST(PythonReference, QuantizersAgainstNumpy) {
  std::string python = FindPython("numpy");
  if (python.empty()) GTEST_SKIP() << "python3 with numpy not found";
  TempDir dir;
  WriteFile(dir / "quant.py", Text(kNumpyScript));
  ASSERT_EQ(RunCommand(python + " '" + (dir / "quant.py").string() + "' '" + (dir / "quant.bin").string() + "' 9104"),
            0);
  Bytes bytes = ReadFile(dir / "quant.bin");
  Reader in{bytes};
  uint32_t n = in.u32();
  ASSERT_EQ(n, 100000u);
  std::vector<float> x(n);
  // The temporary returned by take lives until the end of the statement, so its data is still
  // valid during the copy.
  std::memcpy(x.data(), in.take(size_t(n) * 4).data(), size_t(n) * 4);
  // The order must match the cases list of the script, because the file holds no names: entry q is
  // compared with whatever case comes at position q.
  std::unique_ptr<CQuant> quants[] = {newQuantUnit(false),
                                      newQuantUnit(true),
                                      newQuantTenth(false),
                                      newQuantLogEnvelope(false),
                                      newQuant(-3.5f, 7.25f, 100, false),
                                      newQuantSin(0, 2, 64, false),
                                      newQuantPolynomial(0, 1, 256, false, 0.5f, 2.0f)};
  for (size_t q = 0; q < std::size(quants); ++q) {
    // One byte per sample is enough, as no case has more than 256 levels.
    Bytes expected = in.take(n);
    std::vector<uint8_t> ours(n);
    quants[q]->quantize(ours.data(), x.data(), n);
    int nearBoundary = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (ours[i] == expected[i]) continue;
      // A difference is allowed only within 1e-6 of a level boundary.
      float delta = float(1e-6 * std::max(1.0, std::fabs(double(x[i]))));
      // Up to a magnitude of 1 the distance is 1e-6, beyond that it grows with the sample: x = 5
      // is tried at 5 - 0.000005 and 5 + 0.000005.
      float around[2] = {x[i] - delta, x[i] + delta};
      uint8_t levels[2];
      quants[q]->quantize(levels, around, 2);
      // The two neighbours must fall on different levels, which proves that a boundary lies
      // between them, and one of them must give the reference level. A wrong level in the middle
      // of an interval therefore fails, and so does any difference at NaN, whose neighbours are
      // NaN as well.
      EXPECT_TRUE(levels[0] != levels[1] && (levels[0] == expected[i] || levels[1] == expected[i]))
          << "quantizer " << q << " x=" << x[i] << " ours " << int(ours[i]) << " numpy " << int(expected[i]);
      ++nearBoundary;
    }
    // Even permitted differences must stay rare: fewer than 100 of the 100000 samples.
    EXPECT_LT(nearBoundary, int(n / 1000)) << "quantizer " << q;
    uint32_t valueCount = in.u32();
    // Runs zero times for the polynomial case, but its count has still been read above, which
    // keeps the reader in step.
    for (uint32_t level = 0; level < valueCount; ++level) {
      double reference;
      std::memcpy(&reference, in.take(8).data(), 8);
      uint8_t l = uint8_t(level);
      float value;
      quants[q]->dequantize(&value, &l, 1);
      // The tolerance is relative, because the logarithmic values go down to about 1e-9. The lower
      // limit keeps it above zero for a reference of 0, as level 0 of the flagged quantizer has.
      EXPECT_NEAR(value, reference, 1e-6 * std::max(1e-9, std::fabs(reference)))
          << "quantizer " << q << " level " << level;
    }
  }
}
