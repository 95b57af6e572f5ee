// The sub-progress channel's session id, receiver class name and payload.
#include "progress/sub_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace progress;

TEST(SubProgressTest, SessionIdAndClassName) {
  // Both numbers are zero-padded upper-case hex, 16 and 8 digits wide, so 0x1F4 becomes 000001F4
  // and the id has a fixed length.
  EXPECT_EQ(FormatSessionId(0x0123456789ABCDEFull, 0x1F4u), "0123456789ABCDEF_pid000001F4");
  EXPECT_EQ(FormatSessionId(0, 0xFFFFFFFFu), "0000000000000000_pidFFFFFFFF");
  EXPECT_EQ(ReceiverClassName("0123456789ABCDEF_pid000001F4"), "tessalyMsg.0123456789ABCDEF_pid000001F4");
}

TEST(SubProgressTest, SevenCharactersMakeTwentyBytes) {
  // The size is 4 bytes of value, 7 * 2 bytes of UTF-16 text and a 2-byte terminator, 20 in total.
  // Low bytes come first.
  std::vector<uint8_t> payload = EncodeSubProgress(250, u"Kopiere");
  const std::vector<uint8_t> expected = {0xFA, 0, 0, 0, 'K', 0, 'o', 0, 'p', 0, 'i', 0, 'e', 0, 'r', 0, 'e', 0, 0, 0};
  EXPECT_EQ(payload, expected);
  SubProgressPayload update;
  ASSERT_TRUE(DecodeSubProgress(0, payload.data(), payload.size(), &update));
  EXPECT_EQ(update.perMille, 250);
  EXPECT_EQ(update.text, u"Kopiere");
}

TEST(SubProgressTest, EmptyTextIsSixBytes) {
  std::vector<uint8_t> payload = EncodeSubProgress(1000, u"");
  // 1000 is 0x03E8, stored as E8 03 00 00. The terminator is written even for an empty text, which
  // gives the six bytes.
  EXPECT_EQ(payload, (std::vector<uint8_t>{0xE8, 0x03, 0, 0, 0, 0}));
  SubProgressPayload update;
  ASSERT_TRUE(DecodeSubProgress(0, payload.data(), payload.size(), &update));
  EXPECT_EQ(update.perMille, 1000);
  EXPECT_TRUE(update.text.empty());
}

TEST(SubProgressTest, RefusedAndBoundedMessages) {
  std::vector<uint8_t> payload = EncodeSubProgress(500, u"abc");
  SubProgressPayload update;
  // 77 is a marker: the refused messages below must leave the caller's structure unchanged.
  update.perMille = 77;
  EXPECT_FALSE(DecodeSubProgress(1, payload.data(), payload.size(), &update));  // dwData 1
  for (size_t n = 0; n < kSubProgressMinBytes; ++n) EXPECT_FALSE(DecodeSubProgress(0, payload.data(), n, &update)) << n;
  // A null pointer is refused even when the stated size would be large enough.
  EXPECT_FALSE(DecodeSubProgress(0, nullptr, 10, &update));
  EXPECT_EQ(update.perMille, 77);
  // Values out of range are clamped.
  for (int32_t value : {-5, 1001, -2147483647 - 1, 2147483647}) {
    std::vector<uint8_t> odd = EncodeSubProgress(value, u"x");
    ASSERT_TRUE(DecodeSubProgress(0, odd.data(), odd.size(), &update));
    EXPECT_EQ(update.perMille, value < 0 ? 0 : 1000);
  }
  // Without its terminator the text ends with the data; an odd last byte is left out.
  std::vector<uint8_t> cut(payload.begin(), payload.end() - 2);
  ASSERT_TRUE(DecodeSubProgress(0, cut.data(), cut.size(), &update));
  EXPECT_EQ(update.text, u"abc");
  cut.push_back('z');
  ASSERT_TRUE(DecodeSubProgress(0, cut.data(), cut.size(), &update));
  EXPECT_EQ(update.text, u"abc");
  // A terminator inside ends the text there.
  std::vector<uint8_t> inner = EncodeSubProgress(1, std::u16string(u"ab\0cd", 5));
  ASSERT_TRUE(DecodeSubProgress(0, inner.data(), inner.size(), &update));
  EXPECT_EQ(update.text, u"ab");
}
