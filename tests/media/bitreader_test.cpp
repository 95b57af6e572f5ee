#include "media/bitreader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace base;
using namespace media;

namespace {

// A source that hands out a fixed byte vector in pieces of at most `chunk` bytes.
class VectorSource : public StreamSource {
 public:
  VectorSource(std::vector<uint8_t> bytes, uint32_t chunk)
      : StreamSource(kContainerAudioElementary, nullptr, nullptr), data(std::move(bytes)), chunk(chunk) {}
  int32_t SelectStream(const StreamInfo&) override { return 0; }
  uint32_t EnumerateStreams(StreamFoundCallback, void*) override { return 0; }
  uint32_t Read(uint8_t* buffer, uint32_t size) override {
    uint64_t left = data.size() - position;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({left, size, chunk}));
    std::copy(data.begin() + position, data.begin() + position + n, buffer);
    position += n;
    return n;
  }
  std::vector<uint8_t> data;
  uint32_t chunk;
};

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST(BitReader, CreateRefusesSizesThatAreNotPowersOfTwo) {
  BitReader* r = nullptr;
  EXPECT_NE(CreateBitReader(1000, nullptr, &r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_NE(CreateBitReader(0, nullptr, &r), 0);
  EXPECT_NE(CreateBitReader(16, nullptr, nullptr), 0);
  ASSERT_EQ(CreateBitReader(1024, nullptr, &r), 0);
  EXPECT_EQ(r->AtEnd(), 1);
  EXPECT_EQ(r->ops->GetBits(r, 5), 0u);
  r->ops->Destroy(r);
}

TEST(BitReader, ReadsEveryBitWidthAcrossTheRingWrap) {
  // Reading a long stream through a 16-byte ring with refills of exactly the consumed bytes gives
  // the same bits as reading the whole vector, for every width 1..32.
  auto bytes = Counting(400);
  for (uint32_t width = 1; width <= 32; ++width) {
    VectorSource src(bytes, 5);
    BitReader* r = nullptr;
    ASSERT_EQ(CreateBitReader(16, &src, &r), 0);
    uint32_t count = 0;
    ASSERT_EQ(r->Refill(16, &count), 0);
    EXPECT_EQ(count, 5u);  // the source delivers in pieces; Refill keeps what it got
    uint64_t bitPos = 0;
    while (true) {
      r->Refill(r->BytesFree());
      if (r->BitsLeft() < width) break;
      uint32_t expect = 0;
      for (uint32_t i = 0; i < width; ++i) {
        uint64_t b = bitPos + i;
        expect = (expect << 1) | ((bytes[b >> 3] >> (7 - (b & 7))) & 1);
      }
      ASSERT_EQ(r->ShowBits(width), expect) << "width " << width << " at bit " << bitPos;
      ASSERT_EQ(r->GetBits(width), expect);
      bitPos += width;
    }
    EXPECT_GE(bitPos + width, bytes.size() * 8);
    DestroyBitReader(r);
  }
}

TEST(BitReader, GetBitsPastTheEndDropsTheRest) {
  VectorSource src({0xAB, 0xCD}, 100);
  BitReader* r = nullptr;
  ASSERT_EQ(CreateBitReader(16, &src, &r), 0);
  ASSERT_EQ(r->Refill(16), 0);
  EXPECT_EQ(r->BitsLeft(), 16u);
  EXPECT_EQ(r->ShowBits(24), 0u);
  EXPECT_EQ(r->GetBits(24), 0u);
  EXPECT_EQ(r->AtEnd(), 1);
  EXPECT_EQ(r->GetBits(0), 0u);
  DestroyBitReader(r);
}

TEST(BitReader, RefillLimitsAndReset) {
  VectorSource src(Counting(64), 100);
  BitReader* r = nullptr;
  ASSERT_EQ(CreateBitReader(16, &src, &r), 0);
  EXPECT_NE(r->Refill(17), 0);  // above the size
  EXPECT_EQ(r->Refill(0), 0);
  EXPECT_EQ(r->BitsLeft(), 0u);
  ASSERT_EQ(r->Refill(16), 0);
  // A full ring takes nothing more, so unread bytes are never overwritten.
  uint32_t count = 0;
  ASSERT_EQ(r->Refill(8, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(r->GetBits(8), Counting(1)[0]);
  r->SkipBits(3);
  r->ByteAlign();
  EXPECT_EQ(r->GetBits(8), Counting(3)[2]);
  r->Reset(4);
  EXPECT_EQ(r->BitsLeft(), 32u);
  EXPECT_EQ(r->GetBits(32), 0x030A1118u);
  // ReadBytes goes straight to the source, past the ring.
  uint8_t raw[4];
  ASSERT_EQ(r->ReadBytes(raw, 4, &count), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(raw[0], Counting(17)[16]);
  DestroyBitReader(r);
}

TEST(BitReader, NextStartCodeFindsAlignedPrefix) {
  VectorSource src({0xFF, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x12}, 100);
  BitReader* r = nullptr;
  ASSERT_EQ(CreateBitReader(16, &src, &r), 0);
  r->Refill(16);
  r->SkipBits(3);
  ASSERT_TRUE(r->NextStartCode());
  EXPECT_EQ(r->ShowBits(32), 0x000001B3u);
  r->SkipBits(32);
  EXPECT_FALSE(r->NextStartCode());
  DestroyBitReader(r);
}

}  // namespace
