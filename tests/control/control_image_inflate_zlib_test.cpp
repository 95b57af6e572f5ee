// The inflater against zlib (the reference library; Python's zlib module is the same code): streams that
// zlib's deflate writes at every level (0-9), every strategy (default, filtered, Huffman only, RLE,
// fixed), several window sizes and memory levels, over random, skewed, textual, run-length and
// picture-like data, must expand to exactly the bytes given to zlib; and every stream that zlib's raw
// inflate refuses, the inflater refuses too (damaged copies of those streams).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "control/image/inflate.h"

using namespace control;

namespace {

std::vector<uint8_t> Data(int kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(size);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: d[i] = static_cast<uint8_t>(rng()); break;                           // random
      case 1: d[i] = static_cast<uint8_t>("aabbbbcd"[rng() % 8]); break;           // skewed
      case 2: d[i] = static_cast<uint8_t>(" etaoinshrdlu\n"[rng() % 14]); break;   // text-like
      case 3: d[i] = static_cast<uint8_t>((i / (1 + rng() % 300)) & 0xFF); break;  // runs
      default: d[i] = static_cast<uint8_t>((i % 701) / 3 + (rng() % 3)); break;    // picture rows
    }
  }
  return d;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level, int strategy, int windowBits, int memLevel) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's raw inflate: true and the bytes when it reaches the end of the stream.
bool ZlibRawInflate(const std::vector<uint8_t>& stream, size_t room, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(room + 1, 0);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int r = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

}  // namespace

TEST(ControlImageInflateZlib, EveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const size_t sizes[] = {0, 1, 257, 70000};
  int streams = 0;
  for (int kind = 0; kind < 5; ++kind) {
    for (size_t size : sizes) {
      const std::vector<uint8_t> data = Data(kind, size, static_cast<uint32_t>(kind * 1000 + size));
      for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
          const std::vector<uint8_t> z = Deflate(data, level, strategy, 15, 8);
          std::vector<uint8_t> out(data.size());
          size_t written = 0;
          ASSERT_EQ(InflateZlib(z.data(), z.size(), out.data(), out.size(), &written), InflateResult::kOk)
              << "kind " << kind << " size " << size << " level " << level << " strategy " << strategy;
          ASSERT_EQ(written, data.size());
          ASSERT_EQ(out, data);
          ++streams;
        }
      }
    }
  }
  EXPECT_EQ(streams, 5 * 4 * 10 * 5);
}

TEST(ControlImageInflateZlib, WindowSizesMemoryLevelsAndLargeData) {
  const std::vector<uint8_t> data = Data(4, 1 << 20, 7);
  for (int windowBits = 9; windowBits <= 15; windowBits += 3) {
    for (int memLevel : {1, 9}) {
      const std::vector<uint8_t> z = Deflate(data, 6, Z_DEFAULT_STRATEGY, windowBits, memLevel);
      std::vector<uint8_t> out(data.size());
      size_t written = 0;
      ASSERT_EQ(InflateZlib(z.data(), z.size(), out.data(), out.size(), &written), InflateResult::kOk) << windowBits;
      ASSERT_EQ(out, data);
    }
  }
}

TEST(ControlImageInflateZlib, DamagedStreamsAgreeWithZlib) {
  std::mt19937 rng(11);
  int refusedByBoth = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<uint8_t> data = Data(round % 5, 200 + rng() % 3000, round);
    std::vector<uint8_t> z = Deflate(data, 1 + round % 9, round % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY, -15, 8);
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < flips; ++i) z[rng() % z.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    std::vector<uint8_t> expected;
    const bool zlibOk = ZlibRawInflate(z, 8192, &expected);
    std::vector<uint8_t> out(8192);
    size_t written = 0;
    const InflateResult r = InflateRaw(z.data(), z.size(), out.data(), out.size(), &written, nullptr);
    out.resize(written);
    if (zlibOk && expected.size() <= 8192) {
      ASSERT_EQ(r, InflateResult::kOk) << round;
      ASSERT_EQ(out, expected) << round;
    } else {
      EXPECT_NE(r, InflateResult::kOk) << round;
      ++refusedByBoth;
    }
  }
  EXPECT_GT(refusedByBoth, 100);
}
