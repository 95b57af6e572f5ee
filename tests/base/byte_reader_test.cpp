// The bounded byte reader: both byte orders and the signed forms, reads that end exactly at the end
// and one byte past it, seeks and skips by counts no buffer holds, the sticky failure flag, and null
// or empty bytes.
#include "base/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace base;

namespace {

// Ten bytes: a rising run, then 0x80 and 0xFF for the sign bits.
constexpr uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x80, 0xFF};
constexpr size_t kLength = sizeof kBytes;
constexpr uint64_t kHuge = UINT64_MAX;
// Past what a 32-bit size_t holds: a reader that kept offsets in 32 bits would wrap to 0.
constexpr uint64_t kPast32Bits = uint64_t{1} << 32;

struct Case {
  const char* what;
  uint64_t start;                      // where the cursor is put first
  uint64_t (*operation)(ByteReader&);  // the read, seek or skip; its value widened to 64 bits
  uint64_t value;
  bool failed;
  size_t position;  // the cursor afterwards
};

uint64_t Widen(int64_t value) { return static_cast<uint64_t>(value); }

TEST(ByteReader, Table) {
  const Case cases[] = {
      // Both byte orders.
      {"U8", 0, [](ByteReader& r) -> uint64_t { return r.U8(); }, 0x01, false, 1},
      {"U16Le", 0, [](ByteReader& r) -> uint64_t { return r.U16Le(); }, 0x0201, false, 2},
      {"U16Be", 0, [](ByteReader& r) -> uint64_t { return r.U16Be(); }, 0x0102, false, 2},
      {"U32Le", 1, [](ByteReader& r) -> uint64_t { return r.U32Le(); }, 0x05040302, false, 5},
      {"U32Be", 1, [](ByteReader& r) -> uint64_t { return r.U32Be(); }, 0x02030405, false, 5},
      {"U64Le", 0, [](ByteReader& r) -> uint64_t { return r.U64Le(); }, 0x0807060504030201, false, 8},
      {"U64Be", 0, [](ByteReader& r) -> uint64_t { return r.U64Be(); }, 0x0102030405060708, false, 8},
      // Signed forms: the sign comes from the most significant byte of each order.
      {"I8", 8, [](ByteReader& r) { return Widen(r.I8()); }, Widen(-128), false, 9},
      {"I16Le", 8, [](ByteReader& r) { return Widen(r.I16Le()); }, Widen(-128), false, 10},
      {"I16Be", 8, [](ByteReader& r) { return Widen(r.I16Be()); }, Widen(-32513), false, 10},
      {"I16Be positive", 6, [](ByteReader& r) { return Widen(r.I16Be()); }, 0x0708, false, 8},
      {"I32Le", 6, [](ByteReader& r) { return Widen(r.I32Le()); }, Widen(int32_t(0xFF800807)), false, 10},
      {"I32Be", 6, [](ByteReader& r) { return Widen(r.I32Be()); }, 0x070880FF, false, 10},
      {"I64Le", 2, [](ByteReader& r) { return Widen(r.I64Le()); }, 0xFF80080706050403, false, 10},
      {"I64Be", 2, [](ByteReader& r) { return Widen(r.I64Be()); }, 0x03040506070880FF, false, 10},
      // Reads that end exactly at the end, and one byte past it (0, failed, cursor at the end).
      {"U8 last byte", 9, [](ByteReader& r) -> uint64_t { return r.U8(); }, 0xFF, false, 10},
      {"U8 at end", 10, [](ByteReader& r) -> uint64_t { return r.U8(); }, 0, true, 10},
      {"U16Be one past", 9, [](ByteReader& r) -> uint64_t { return r.U16Be(); }, 0, true, 10},
      {"U32Le one past", 7, [](ByteReader& r) -> uint64_t { return r.U32Le(); }, 0, true, 10},
      {"U32Be exact", 6, [](ByteReader& r) -> uint64_t { return r.U32Be(); }, 0x070880FF, false, 10},
      {"U64Le one past", 3, [](ByteReader& r) -> uint64_t { return r.U64Le(); }, 0, true, 10},
      {"U64Be exact", 2, [](ByteReader& r) -> uint64_t { return r.U64Be(); }, 0x03040506070880FF, false, 10},
      {"Take all", 0, [](ByteReader& r) -> uint64_t { return r.Take(kLength) == kBytes; }, 1, false, 10},
      {"Take one past", 0, [](ByteReader& r) -> uint64_t { return r.Take(kLength + 1) == nullptr; }, 1, true, 10},
      {"Take none at end", 10, [](ByteReader& r) -> uint64_t { return r.Take(0) == kBytes + kLength; }, 1, false, 10},
      // Seeks and skips: to the end is fine, past it fails; huge counts do not wrap.
      {"Seek to end", 3,
       [](ByteReader& r) -> uint64_t {
         r.Seek(kLength);
         return 0;
       },
       0, false, 10},
      {"Seek back", 7,
       [](ByteReader& r) -> uint64_t {
         r.Seek(2);
         return r.U8();
       },
       0x03, false, 3},
      {"Seek one past", 3,
       [](ByteReader& r) -> uint64_t {
         r.Seek(kLength + 1);
         return 0;
       },
       0, true, 10},
      {"Seek 2^32", 3,
       [](ByteReader& r) -> uint64_t {
         r.Seek(kPast32Bits);
         return r.U8();
       },
       0, true, 10},
      {"Seek 2^32 + 1", 3,
       [](ByteReader& r) -> uint64_t {
         r.Seek(kPast32Bits + 1);
         return 0;
       },
       0, true, 10},
      {"Seek huge", 3,
       [](ByteReader& r) -> uint64_t {
         r.Seek(kHuge);
         return 0;
       },
       0, true, 10},
      {"Skip to end", 4,
       [](ByteReader& r) -> uint64_t {
         r.Skip(6);
         return 0;
       },
       0, false, 10},
      {"Skip one past", 4,
       [](ByteReader& r) -> uint64_t {
         r.Skip(7);
         return 0;
       },
       0, true, 10},
      {"Skip 2^32", 4,
       [](ByteReader& r) -> uint64_t {
         r.Skip(kPast32Bits);
         return 0;
       },
       0, true, 10},
      {"Skip huge", 4,
       [](ByteReader& r) -> uint64_t {
         r.Skip(kHuge);
         return 0;
       },
       0, true, 10},
      {"Skip wraps to start", 4,
       [](ByteReader& r) -> uint64_t {
         r.Skip(kHuge - 3);
         return 0;
       },
       0, true, 10},
      {"Take huge", 4, [](ByteReader& r) -> uint64_t { return r.Take(kHuge) == nullptr; }, 1, true, 10},
      // Tests that move nothing.
      {"Has rest", 4, [](ByteReader& r) -> uint64_t { return r.Has(6); }, 1, false, 4},
      {"Has one more", 4, [](ByteReader& r) -> uint64_t { return r.Has(7); }, 0, false, 4},
      {"Has huge", 4, [](ByteReader& r) -> uint64_t { return r.Has(kHuge); }, 0, false, 4},
      {"Has none at end", 10, [](ByteReader& r) -> uint64_t { return r.Has(0); }, 1, false, 10},
      {"NextEquals", 8, [](ByteReader& r) -> uint64_t { return r.NextEquals("\x80\xFF", 2); }, 1, false, 8},
      {"NextEquals differs", 8, [](ByteReader& r) -> uint64_t { return r.NextEquals("\x80\xFE", 2); }, 0, false, 8},
      {"NextEquals past end", 9, [](ByteReader& r) -> uint64_t { return r.NextEquals("\xFF\x00", 2); }, 0, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader r(kBytes, kLength);
    r.Seek(c.start);
    ASSERT_FALSE(r.Failed());
    EXPECT_EQ(c.operation(r), c.value);
    EXPECT_EQ(r.Failed(), c.failed);
    EXPECT_EQ(r.Position(), c.position);
    EXPECT_EQ(r.Remaining(), kLength - c.position);
  }
}

// Once failed, the reader gives nothing more, even where bytes are there.
TEST(ByteReader, FailureIsSticky) {
  ByteReader r(kBytes, kLength);
  EXPECT_EQ(r.U16Be(), 0x0102);
  r.Skip(kLength);
  ASSERT_TRUE(r.Failed());
  r.Seek(0);
  EXPECT_EQ(r.Position(), kLength);
  EXPECT_EQ(r.U8(), 0);
  EXPECT_EQ(r.U32Le(), 0u);
  EXPECT_FALSE(r.Has(0));
  EXPECT_EQ(r.Take(0), nullptr);
  EXPECT_FALSE(r.NextEquals("", 0));
  EXPECT_TRUE(r.Failed());

  ByteReader checked(kBytes, kLength);
  checked.U8();
  checked.Fail();  // a check of the caller's own
  EXPECT_TRUE(checked.Failed());
  EXPECT_EQ(checked.Remaining(), 0u);
  EXPECT_EQ(checked.U8(), 0);
}

TEST(ByteReader, NullAndEmptyBytes) {
  for (const uint8_t* data : {static_cast<const uint8_t*>(nullptr), kBytes}) {
    ByteReader r(data, data != nullptr ? 0 : 5);  // null bytes hold nothing, whatever the length
    EXPECT_EQ(r.Length(), 0u);
    EXPECT_EQ(r.Current(), data);
    EXPECT_TRUE(r.Has(0));
    EXPECT_FALSE(r.Has(1));
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Failed());
  }
}

// Sequential reads move the cursor by their own size; Current follows it.
TEST(ByteReader, SequentialReads) {
  ByteReader r(kBytes, kLength);
  EXPECT_EQ(r.U8(), 0x01);
  EXPECT_EQ(r.U16Le(), 0x0302);
  EXPECT_EQ(r.Current(), kBytes + 3);
  EXPECT_EQ(r.U32Be(), 0x04050607u);
  const uint8_t* rest = r.Take(3);
  ASSERT_EQ(rest, kBytes + 7);
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_FALSE(r.Failed());
}

}  // namespace
