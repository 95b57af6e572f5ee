// MD5: the test suite of RFC 1321 appendix A.5, and random buffers against Debian's md5sum.
#include "base/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"

using namespace base;
using namespace tests;

namespace {

// Two lower-case digits a byte, the form of the expected strings below; %02x keeps a leading zero,
// so the byte 0x0c gives "0c". The three chars of b hold two digits and the terminator.
std::string Hex(const uint8_t digest[16]) {
  std::string out;
  char b[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    out += b;
  }
  return out;
}

std::string Md5(const std::string& text) {
  uint8_t digest[16];
  EXPECT_EQ(ComputeMd5(text.data(), static_cast<uint32_t>(text.size()), digest), 1);
  return Hex(digest);
}

TEST(Md5Test, Rfc1321Vectors) {
  EXPECT_EQ(Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Md5("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(Md5("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"), "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(Md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

// The cut text must give the digest of the whole. Pieces of 1, 2, 3 ... bytes meet the 64-byte
// block at changing offsets: the first ten end at byte 55, and the eleventh runs over the block
// boundary to 66.
TEST(Md5Test, PiecewiseUpdatesEqualOneUpdate) {
  std::string text(1000, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  Md5Context context;
  Md5Init(&context);
  // at moves on by the old step before step grows. The pieces of 1 to 44 bytes cover 990, so min
  // cuts the next one from 45 to the last 10.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 70 + 1) {
    Md5Update(&context, text.data() + at, static_cast<uint32_t>(std::min(step, text.size() - at)));
  }
  uint8_t digest[16];
  Md5Final(&context, digest);
  EXPECT_EQ(Hex(digest), Md5(text));
  EXPECT_EQ(context.state[0], 0u);  // zeroed after the digest
}

TEST(Md5Test, RandomBuffersAgreeWithMd5sum) {
#ifdef _WIN32
  GTEST_SKIP() << "md5sum runs natively";
#else
  if (std::system("md5sum --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "md5sum not available";
  // A fixed seed gives the same buffers on each run, so a mismatch can be repeated.
  std::mt19937 random(1321);
  auto path = std::filesystem::temp_directory_path() / ("md5-" + std::to_string(random()));
  // Lengths around the padding boundaries and a few larger ones.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u, 65537u}) {
    std::string data(length, 0);
    for (char& c : data) c = static_cast<char>(random());
    WriteFileBytes(path, data);
    FILE* pipe = popen(("md5sum '" + path.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // md5sum prints the digest first, as 32 hex digits, and the file name after it. 55 bytes plus
    // the 0x80 byte and the 8-byte length fill one block of 64; 56 need a second.
    EXPECT_EQ(Md5(data), std::string(line, 32)) << length;
  }
  std::filesystem::remove(path);
#endif
}

}  // namespace
