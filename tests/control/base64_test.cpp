// Base64 of the mail's attachments: RFC 4648's vectors, the 76-character lines, the sizes and the
// refusals. (The comparison with coreutils' base64 on random data is in mail_reference_test.cpp.)
#include "control/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/memblock.h"

using namespace control;

namespace {

// EncodeBase64's text of `data`, or "<refused>".
std::string Encode(const std::string& data) {
  char* text = nullptr;
  if (EncodeBase64(data.data(), static_cast<uint32_t>(data.size()), &text) != 0) return "<refused>";
  std::string out = text;
  EXPECT_EQ(static_cast<uint64_t>(base::OwnMemSize(text)), GetBase64Length(static_cast<uint32_t>(data.size())));
  base::OwnFreeMem(text);
  return out;
}

TEST(Base64Test, Rfc4648Vectors) {
  const struct {
    const char* data;
    const char* text;
  } cases[] = {
      {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},          {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD", "//79"}, {"\x00\x10\x83", "ABCD"},
  };
  for (const auto& c : cases) {
    std::string data(c.data, c.data[0] == 0 ? 3 : std::strlen(c.data));
    EXPECT_EQ(Encode(data), c.text) << c.data;
  }
}

TEST(Base64Test, LinesOf76Characters) {
  std::string line57(57, 'a');
  std::string text57 = Encode(line57);
  ASSERT_EQ(text57.size(), 78u);
  EXPECT_EQ(text57.substr(76), "\r\n") << "a full line ends with CR LF also at the end of the data";
  std::string text58 = Encode(line57 + "b");
  ASSERT_EQ(text58.size(), 82u);
  EXPECT_EQ(text58.substr(76), "\r\nYg==");
  std::string text114 = Encode(std::string(114, 'z'));
  EXPECT_EQ(text114.size(), 156u);
  EXPECT_EQ(text114.find("\r\n"), 76u);
  EXPECT_EQ(text114.rfind("\r\n"), 154u);
}

TEST(Base64Test, Lengths) {
  const struct {
    uint32_t count;
    uint64_t length;
  } cases[] = {
      {0, 0},   {1, 5},   {2, 5},   {3, 5},     {4, 9},
      {56, 77}, {57, 79}, {58, 83}, {114, 157}, {0xFFFFFFFFu, 4ull * 1431655765 + 2ull * (1431655765 / 19) + 1}};
  for (const auto& c : cases) EXPECT_EQ(GetBase64Length(c.count), c.length) << c.count;
  for (uint32_t n = 1; n < 400; ++n) {
    std::string text = Encode(std::string(n, static_cast<char>(n)));
    EXPECT_EQ(text.size() + 1, GetBase64Length(n)) << n;
  }
}

TEST(Base64Test, Refusals) {
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(EncodeBase64(nullptr, 3, &text), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(EncodeBase64("abc", 0, &text), -1);
  EXPECT_EQ(EncodeBase64("abc", 3, nullptr), -1);
  // A text larger than a block can hold is refused before anything is read.
  EXPECT_EQ(EncodeBase64("abc", 0xFFFFFFFFu, &text), -1);
  EXPECT_EQ(text, nullptr);
  base::SetOwnMemFailAfter(0);
  EXPECT_EQ(EncodeBase64("abc", 3, &text), -1);
  base::SetOwnMemFailAfter(-1);
}

}  // namespace
