// Byte-order and VLQ helpers, meta frames and the META block.
#include <gtest/gtest.h>

#include "base/byte_reader.h"
#include "fingerprint/byte_io.h"
#include "fingerprint/meta_frame.h"
#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

using namespace fptest;

namespace {

// The expected bytes of a block with one TIME frame. The length 0x0A covers the frame part only: 1
// id length, 4 id, 1 value length and 4 value bytes, so the whole block takes 4 + 1 + 10 = 15
// bytes.
Bytes TimeBlock() { return Cat({Text("META"), B({0x0A, 0x04}), Text("TIME"), B({0x04, 0, 0, 0, 0x2A})}); }

// The list whose written form is TimeBlock. The value is filled in place through the pointer that
// add returns; 42 in big-endian order gives 00 00 00 2A.
CMetaVec TimeList() {
  CMetaVec list;
  uint8_t* value = list.add("TIME", 4);
  uint8_t* p = value;
  PutU32BE(p, 42);
  return list;
}

// Sizes the buffer by getBlockSize and trims it to what writeBlock reports, so a short write shows
// up as a wrong size in the comparison.
Bytes WriteBlock(const CMetaVec& list) {
  Bytes out(size_t(list.getBlockSize()));
  size_t n = list.writeBlock(out.data());
  out.resize(n);
  return out;
}

}  // namespace

// Seven bits go into each byte, highest group first, with the top bit set on all but the last
// byte: 300 = 2 x 128 + 44 becomes 82 2C.
TEST(Vlq, KnownEncodings) {
  struct Case {
    uint32_t value;
    Bytes bytes;
  } cases[] = {{0, B({0})},
               {127, B({0x7F})},
               {128, B({0x81, 0x00})},
               {200, B({0x81, 0x48})},
               {300, B({0x82, 0x2C})},
               {16384, B({0x81, 0x80, 0x00})},
               {0xFFFFFFFFu, B({0x8F, 0xFF, 0xFF, 0xFF, 0x7F})}};
  for (const Case& c : cases) {
    uint8_t buffer[8];
    uint8_t* p = buffer;
    EXPECT_EQ(writeVLQ(p, c.value), c.bytes.size());
    // writeVLQ moves p past the bytes it wrote, so the range from buffer to p is exactly the
    // encoding.
    EXPECT_EQ(Bytes(buffer, p), c.bytes);
    EXPECT_EQ(getVLQSize(c.value), c.bytes.size());
    base::ByteReader cursor(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(readVLQ(cursor), c.value);
    EXPECT_FALSE(cursor.Failed());
    std::istringstream in(AsString(c.bytes));
    EXPECT_EQ(readVLQ(in), c.value);
    EXPECT_FALSE(in.fail());
  }
}

// Five bytes are the longest form of a 32-bit quantity, so a sixth must set the failure state of
// either reader.
TEST(Vlq, OverlongAndCutQuantitiesFail) {
  Bytes six = B({0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
  base::ByteReader cursor(six.data(), six.size());
  readVLQ(cursor);
  EXPECT_TRUE(cursor.Failed());
  // Five bytes are allowed here, but the leading group 0x10 shifted by 28 bits no longer fits into
  // 32 bits.
  Bytes tooBig = B({0x90, 0x80, 0x80, 0x80, 0x00});  // 2^32
  base::ByteReader big(tooBig.data(), tooBig.size());
  readVLQ(big);
  EXPECT_TRUE(big.Failed());
  // The last byte still has its top bit set, so the stream ends before the quantity does.
  std::istringstream cut(AsString(B({0x81, 0x80})));
  readVLQ(cut);
  EXPECT_TRUE(cut.fail());
  std::istringstream longStream(AsString(six));
  readVLQ(longStream);
  EXPECT_TRUE(longStream.fail());
}

TEST(ByteOrder, Helpers) {
  uint8_t buffer[8];
  uint8_t* p = buffer;
  writeUInt64BE(p, 0x0102030405060708ull);
  EXPECT_EQ(Bytes(buffer, buffer + 8), B({1, 2, 3, 4, 5, 6, 7, 8}));
  // The explicit length 4 keeps the two NUL bytes of the literal. 3F 80 00 00 is 1.0f, and it is
  // read right after the eight bytes of the integer.
  std::istringstream in(std::string(reinterpret_cast<char*>(buffer), 8) + std::string("\x3F\x80\x00\x00", 4));
  EXPECT_EQ(readUInt64BE(in), 0x0102030405060708ull);
  EXPECT_EQ(readFloatBE(in), 1.0f);
  EXPECT_EQ(base::LoadBe32(buffer), 0x01020304u);
}

TEST(MetaBlock, TimeFrameExample) {
  CMetaVec list = TimeList();
  EXPECT_EQ(list.getBlockSize(), 15u);
  EXPECT_EQ(WriteBlock(list), TimeBlock());
  std::ostringstream out;
  // The stream form answers a status, 0 for success, where the buffer form answers the number of
  // bytes written.
  EXPECT_EQ(list.writeBlock(out), 0);
  EXPECT_EQ(FromString(out.str()), TimeBlock());

  CMetaVec back;
  Bytes block = TimeBlock();
  EXPECT_EQ(back.readBlock(block.data(), block.size()), 15u);
  ASSERT_EQ(back.count(), 1);
  const uint8_t* value = nullptr;
  EXPECT_EQ(back.getValue(0, &value), 4u);
  EXPECT_EQ(base::LoadBe32(value), 42u);
  EXPECT_STREQ(back.getFrame(0).getIdText(), "TIME");
}

TEST(MetaBlock, LongValueHasTwoByteLength) {
  CMetaVec list;
  uint8_t* value = list.add("TIT2", 200);
  std::fill(value, value + 200, 'x');
  Bytes block = WriteBlock(list);
  // Skips the marker (4), the block length (2), the id length (1) and the id (4). The block length
  // takes two bytes as well, since the frame part is 1 + 4 + 2 + 200 = 207 bytes.
  EXPECT_EQ(Bytes(block.begin() + 4 + 2 + 1 + 4, block.begin() + 4 + 2 + 1 + 4 + 2), B({0x81, 0x48}));
  EXPECT_EQ(block.size(), list.getBlockSize());
}

TEST(MetaTags, Table) {
  EXPECT_STREQ(getMetaTagName(0), "TPE1");
  EXPECT_STREQ(getMetaTagName(12), "FeatObj");
  EXPECT_STREQ(getMetaTagName(16), "IPINF");
  // 17 is the first index past the table; a bad index gives a placeholder name instead of a null
  // pointer.
  EXPECT_STREQ(getMetaTagName(17), "_inv_tag_");
  EXPECT_STREQ(getMetaTagName(1000), "_inv_tag_");
}

// find starts at index and leaves the position of the hit there, or -1 when no further frame has
// the id. The TIME frame at position 1 has to be passed over.
TEST(MetaVec, FindWalksFramesOfOneId) {
  CMetaVec list;
  list.add("VER", 1)[0] = 'a';
  list.add("TIME", 1)[0] = 'b';
  list.add("VER", 1)[0] = 'c';
  const uint8_t* ver = reinterpret_cast<const uint8_t*>("VER");
  int32_t index = 0;
  uint32_t length = 3;
  const uint8_t* value = list.find(ver, length, index);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(value[0], 'a');
  // Steps past the hit, since a search from the same index would find the same frame again.
  index += 1;
  length = 3;
  value = list.find(ver, length, index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(value[0], 'c');
  index += 1;
  length = 3;
  EXPECT_EQ(list.find(ver, length, index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(MetaVec, CopyFilteredDropsFeatureObjects) {
  CMetaVec list;
  list.add("FeatObj", 1);
  list.add("TIME", 4);
  list.add("FeatObj", 2);
  CMetaVec copy(list, kMetaTagFeatObj);
  ASSERT_EQ(copy.count(), 1);
  EXPECT_STREQ(copy.getFrame(0).getIdText(), "TIME");
  // Source and destination are the same list here, so the filter has to work while it replaces its
  // own input. The result is the number of frames kept.
  EXPECT_EQ(list.copyFiltered(list, kMetaTagFeatObj), 1);
  EXPECT_EQ(list.count(), 1);
}

TEST(MetaVec, IndexChecksAndErrors) {
  CMetaVec list = TimeList();
  {
    Capture err;
    // A negative index has its own message. The indexes 1, 5 and 3 below give the three range
    // messages, which name the current count as the limit.
    EXPECT_FALSE(list.checkIndex(-1));
    EXPECT_FALSE(list.checkIndex(1));
    EXPECT_EQ(list.getValue(5, nullptr), 0u);
    EXPECT_EQ(list.remove(3), 0);
    EXPECT_EQ(err.text(),
              "ERROR: CMetaVec frame not found\n"
              "ERROR: CMetaVec index out of range (must be < 1)\n"
              "ERROR: CMetaVec index out of range (must be < 1)\n"
              "ERROR: CMetaVec index out of range (must be < 1)\n");
  }
  // One more than an id length can be, as it is stored in a single byte.
  std::string id(256, 'i');
  try {
    list.add(256, reinterpret_cast<const uint8_t*>(id.data()), 1);
    FAIL();
  } catch (const std::string& e) {
    EXPECT_EQ(e, "ERROR Meta-ID length must be between 1 and 255");
  }
  EXPECT_THROW(list.add(0, nullptr, 1), std::string);
  EXPECT_EQ(list.remove(0), 1);
  EXPECT_EQ(list.count(), 0);
}

TEST(MetaVec, EmptyListIsNotWritten) {
  CMetaVec list;
  // Four marker bytes and a single length byte of zero. The size is still computed, although both
  // writers refuse the empty list.
  EXPECT_EQ(list.getBlockSize(), 5u);
  Capture err;
  std::ostringstream out;
  EXPECT_EQ(list.writeBlock(out), 1);
  uint8_t buffer[8];
  EXPECT_EQ(list.writeBlock(buffer), 0u);
  EXPECT_TRUE(out.str().empty());
  EXPECT_EQ(err.text(), "ERROR no meta data to write!\nERROR no meta data to write!\n");
}

TEST(MetaVec, BadBlocksAreRefused) {
  CMetaVec list = TimeList();
  Bytes notMeta = Text("MATA\x01\x01");
  Capture err;
  EXPECT_EQ(list.readBlock(notMeta.data(), notMeta.size()), 0u);
  // The frame that was in the list before is gone too: a refused block leaves the list empty, not
  // unchanged.
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(err.text(), "ERROR: not an Meta Tag\n");
  Bytes block = TimeBlock();
  // Each proper prefix, from 0 to 14 bytes, has to be refused, wherever the cut falls.
  for (size_t n = 0; n < block.size(); ++n) EXPECT_EQ(list.readBlock(block.data(), n), 0u) << n;
  // A value length beyond the frame part.
  Bytes overlong = Cat({Text("META"), B({0x07, 0x04}), Text("TIME"), B({0x8F, 0x7F})});
  // 8F 7F announces 15 x 128 + 127 = 2047 value bytes, while the frame part of 7 bytes ends right
  // after that length.
  EXPECT_EQ(list.readBlock(overlong.data(), overlong.size()), 0u);
}

TEST(MetaVec, StreamForm) {
  Bytes block = TimeBlock();
  // The stream form starts behind the marker and the length byte; the caller passes the length of
  // the frame part, here 10, as an argument.
  Bytes frames(block.begin() + 5, block.end());
  std::istringstream in(AsString(frames));
  CMetaVec list;
  EXPECT_EQ(list.readBlock(in, 10), 10u);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.readBlock(in, 0), 0u);
  // A stream that ends inside the value.
  Capture err;
  std::istringstream cut(AsString(Bytes(frames.begin(), frames.end() - 1)));
  CMetaVec partial;
  EXPECT_EQ(partial.readBlock(cut, 10), 0u);
  EXPECT_EQ(err.text(), "ERROR parsing Meta Tags\n");
  // A value longer than the block.
  std::istringstream longer(AsString(frames));
  // The stream holds all 10 bytes, but the stated size of 9 is the limit, so the value may not run
  // over it.
  EXPECT_EQ(partial.readBlock(longer, 9), 0u);
}

TEST(MetaFrame, CopiesAreDeep) {
  const uint8_t id[] = {'A', 'B'};
  const uint8_t value[] = {1, 2, 3};
  SMetaFrame a(2, 3, id, value);
  SMetaFrame b(a);
  EXPECT_NE(a.getValue(), b.getValue());
  EXPECT_EQ(b.getValue()[3], 0);  // the extra NUL
  // Self-assignment, where releasing the old buffers first would destroy the bytes to be copied.
  a = a;
  SMetaFrame c;
  c = b;
  EXPECT_EQ(c.getIdLength(), 2u);
  EXPECT_STREQ(c.getIdText(), "AB");
  std::istringstream in(AsString(B({'X', 'Y', 2, 9, 8})));
  // The id length comes from the caller. The stream supplies the two id bytes, then the value
  // length 2 and the value.
  SMetaFrame read(in, 2);
  EXPECT_EQ(read.getIdLength(), 2u);
  EXPECT_EQ(read.getValue()[1], 8);
  std::istringstream cut(AsString(B({'X', 'Y', 2, 9})));
  SMetaFrame failed(cut, 2);
  // An id length of 0 marks a frame that could not be read, since the constructor reports the cut
  // stream in no other way here.
  EXPECT_EQ(failed.getIdLength(), 0u);
}
