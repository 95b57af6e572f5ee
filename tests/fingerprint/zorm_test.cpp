// ZORM vectors, matrices and the MAT buffer.
#include <gtest/gtest.h>

#include "fingerprint/heap_matrix.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

template <class T>
std::string ReadError(const Bytes& bytes) {
  HeapMatrix<T> m;
  try {
    m.readBuffer(bytes.data(), bytes.size());
  } catch (const ZORMException& e) {
    return e.what();
  }
  return "";
}

Bytes FloatOne() {
  return Cat({Text("MAT\n"), B({'f', 'l', 't', 0}), Text("bin\n"), B({0, 0, 0, 1, 0, 0, 0, 1, 0x3F, 0x80, 0, 0})});
}

}  // namespace

TEST(ZormMat, EmptyMatrixIsTwentyBytesAndReadsBack) {
  HeapMatrix<float> empty;
  Bytes buffer(20, 0xEE);
  ASSERT_EQ(empty.writeBuffer(buffer.data(), buffer.size(), "bin"), 20u);
  EXPECT_EQ(buffer, Cat({Text("MAT\n"), B({'f', 'l', 't', 0}), Text("bin\n"), Bytes(8, 0)}));
  HeapMatrix<float> back(3, 3);
  EXPECT_EQ(back.readBuffer(buffer.data(), buffer.size()), 20u);
  EXPECT_EQ(back.getRows(), 0u);
  EXPECT_EQ(back.getColumns(), 0u);
}

TEST(ZormMat, OneByOneFloat) {
  HeapMatrix<float> m(1, 1);
  m.at(0, 0) = 1.0f;
  Bytes buffer(24);
  ASSERT_EQ(m.writeBuffer(buffer.data(), buffer.size(), "bin"), 24u);
  EXPECT_EQ(buffer, FloatOne());
}

TEST(ZormMat, ReadErrors) {
  Bytes good = FloatOne();
  Bytes extra = good;
  extra.push_back(0);
  EXPECT_EQ(ReadError<float>(extra), "too few elements in buffer");
  Bytes max = good;
  max[2] = 'X';
  EXPECT_EQ(ReadError<float>(max), "file is not an ZORM matrix");
  Bytes anyFourth = good;
  anyFourth[3] = '?';
  EXPECT_EQ(ReadError<float>(anyFourth), "");
  Bytes uchr = good;
  std::copy_n("uchr", 4, uchr.begin() + 4);
  EXPECT_EQ(ReadError<float>(uchr), "unsupported type conversion");
  Bytes fil = good;
  std::copy_n("fil?", 4, fil.begin() + 4);
  EXPECT_EQ(ReadError<float>(fil), "");
  Bytes mode = good;
  std::copy_n("bix\n", 4, mode.begin() + 8);
  EXPECT_EQ(ReadError<float>(mode), "unhandled matrix data format");
  EXPECT_EQ(ReadError<float>(Bytes(19, 0)), "no matrix in buffer");
  // Counts that claim far more than the buffer holds are refused before allocating.
  Bytes huge = good;
  std::fill(huge.begin() + 12, huge.begin() + 20, 0xFF);
  EXPECT_EQ(ReadError<float>(huge), "too few elements in buffer");
  for (size_t n = 0; n < good.size(); ++n) EXPECT_NE(ReadError<float>(Bytes(good.begin(), good.begin() + n)), "") << n;
}

TEST(ZormMat, AcceptedTypeNames) {
  auto withType = [](const char* type, uint32_t elementSize) {
    Bytes b = Cat({Text("MAT\n"), Bytes(type, type + 4), Text("bin\n"), B({0, 0, 0, 1, 0, 0, 0, 1})});
    b.resize(b.size() + elementSize, 7);
    return b;
  };
  EXPECT_EQ(ReadError<uint8_t>(withType("uchr", 1)), "");
  EXPECT_EQ(ReadError<uint8_t>(withType("char", 1)), "");
  EXPECT_EQ(ReadError<uint8_t>(withType("uint", 1)), "unsupported type conversion");
  EXPECT_EQ(ReadError<uint32_t>(withType("uint", 4)), "");
  EXPECT_EQ(ReadError<uint32_t>(withType("int\0", 4)), "");
  EXPECT_EQ(ReadError<uint32_t>(withType("flt\0", 4)), "unsupported type conversion");
}

TEST(ZormMat, UnsignedIntRoundTrip) {
  HeapMatrix<uint32_t> m(2, 2);
  uint32_t values[] = {1, 0xFFFFFFFFu, 0x12345678u, 0};
  std::copy(values, values + 4, m.getData());
  Bytes buffer(36);
  ASSERT_EQ(m.writeBuffer(buffer.data(), buffer.size(), "bin"), 36u);
  EXPECT_EQ(Bytes(buffer.begin() + 24, buffer.begin() + 28), B({0xFF, 0xFF, 0xFF, 0xFF}));
  HeapMatrix<uint32_t> back;
  back.readBuffer(buffer.data(), buffer.size());
  EXPECT_TRUE(std::equal(values, values + 4, back.getData()));
}

TEST(ZormMat, TextMode) {
  Bytes text = Cat({Text("MAT\n"), Text("uchr"), Text("txt\n"), Text("2\n3\n1 2 3\n4.9 5 6\n")});
  HeapMatrix<uint8_t> m;
  EXPECT_EQ(m.readBuffer(text.data(), text.size()), text.size());
  ASSERT_EQ(m.getRows(), 2u);
  ASSERT_EQ(m.getColumns(), 3u);
  EXPECT_EQ(Bytes(m.getData(), m.getData() + 6), B({1, 2, 3, 4, 5, 6}));

  Bytes shortRow = Cat({Text("MAT\n"), Text("uchr"), Text("txt\n"), Text("2\n3\n1 2 3\n4 5\n")});
  EXPECT_EQ(ReadError<uint8_t>(shortRow), "file format mismatch (matrix data)");
  Bytes floats = Cat({Text("MAT\n"), Text("flt"), B({0}), Text("txt\n"), Text("1\n2\n-1.5 2.25e1\n")});
  HeapMatrix<float> f;
  f.readBuffer(floats.data(), floats.size());
  EXPECT_FLOAT_EQ(f.at(0, 0), -1.5f);
  EXPECT_FLOAT_EQ(f.at(0, 1), 22.5f);
  // Counts beyond the text, negative values and every cut of the text are refused.
  Bytes many = Cat({Text("MAT\n"), Text("uint"), Text("txt\n"), Text("99999\n99999\n1\n")});
  EXPECT_EQ(ReadError<uint32_t>(many), "too few elements in buffer");
  Bytes negative = Cat({Text("MAT\n"), Text("uint"), Text("txt\n"), Text("1\n1\n-7.5\n")});
  HeapMatrix<uint32_t> u;
  u.readBuffer(negative.data(), negative.size());
  EXPECT_EQ(u.at(0, 0), 0u);
  for (size_t n = 20; n < text.size(); ++n)
    EXPECT_NE(ReadError<uint8_t>(Bytes(text.begin(), text.begin() + n)), "") << n;
}

TEST(ZormMat, WriteErrors) {
  HeapMatrix<float> m(1, 2);
  Bytes buffer(28, 0xAA);
  auto error = [&](uint8_t* data, size_t size, const char* mode) -> std::string {
    try {
      m.writeBuffer(data, size, mode);
    } catch (const ZORMException& e) {
      EXPECT_EQ(e.file, "base_matrix");
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(error(buffer.data(), 27, "bin"), "buffer too small");
  EXPECT_EQ(buffer, Bytes(28, 0xAA));  // nothing written
  EXPECT_EQ(error(nullptr, 28, "bin"), "invalid buffer pointer");
  EXPECT_EQ(error(buffer.data(), 28, "txt"), "Not implemented: Write matrix in txt-format into buffer");
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Cat({Text("MAT\n"), B({'f', 'l', 't', 0})}));
  EXPECT_EQ(error(buffer.data(), 28, "xml"), "unhandled mode (neither txt nor bin)");
}

TEST(ZormMatrix, AppendResizeAssign) {
  HeapMatrix<float> m;
  HeapVector<float> empty;
  try {
    m.appendRow(empty);
    FAIL();
  } catch (const ZORMException& e) {
    EXPECT_STREQ(e.what(), "column size is 0");
    EXPECT_EQ(e.file, "heap_matrix");
  }
  HeapVector<float> four(4), three(3);
  for (uint32_t i = 0; i < 4; ++i) four[i] = float(i);
  EXPECT_EQ(m.appendRow(four), 1u);
  EXPECT_EQ(m.appendRow(four), 2u);
  EXPECT_EQ(m.getCapacity(), 8u);
  EXPECT_THROW(m.appendRow(three), ZORMException);
  EXPECT_EQ(m.getRows(), 2u);
  EXPECT_EQ(m.at(1, 3), 3.0f);

  HeapMatrix<float> other(3, 4);
  EXPECT_EQ(m.appendRows(other), 5u);
  m.resize(1, 2);
  EXPECT_EQ(m.getCapacity(), 20u);  // shrinking keeps the storage
  HeapMatrix<float> small(1, 1);
  small.at(0, 0) = 9;
  m = small;
  EXPECT_EQ(m.getCapacity(), 1u);
  EXPECT_EQ(m.at(0, 0), 9.0f);
  m.clear();
  EXPECT_EQ(m.getData(), nullptr);
  EXPECT_EQ(m.getCapacity(), 0u);
}

TEST(ZormVector, AssignmentCopiesElements) {
  HeapVector<float> a(3), b(3), c(2);
  a[0] = 1;
  a[1] = 2;
  a[2] = 3;
  BaseVector<float> viewB(b.getData(), 3);
  viewB = a;
  EXPECT_EQ(b[2], 3.0f);
  BaseVector<float> viewC(c.getData(), 2);
  EXPECT_THROW(viewC = a, ZORMException);
  HeapVector<float> copy(a);
  EXPECT_NE(copy.getData(), a.getData());
  EXPECT_EQ(copy[1], 2.0f);
  // Overlapping storage.
  HeapVector<float> wide(4);
  for (uint32_t i = 0; i < 4; ++i) wide[i] = float(i);
  RefVector low(wide.getData(), 3), high(wide.getData() + 1, 3);
  high = low;
  EXPECT_EQ(wide[3], 2.0f);
  EXPECT_EQ(wide[1], 0.0f);
}
