// The localised ini reader's key order and its growing read buffer.
#include "progress/loc_ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace progress;

TEST(LocIniTest, LocalizedKeysComeInOrderLanguageThenFallback) {
  EXPECT_EQ(LocalizedKeys("msg1", "L", "F"), (std::vector<std::string>{"msg1_L", "msg1_F"}));
  EXPECT_EQ(LocalizedKeys("msg1", "", "F"), (std::vector<std::string>{"msg1_F"}));
  EXPECT_EQ(LocalizedKeys("msg1", "DEU", ""), (std::vector<std::string>{"msg1_DEU"}));
  EXPECT_TRUE(LocalizedKeys("msg1", "", "").empty());
}

// A reader that behaves as GetPrivateProfileString on a value of `length` characters: it copies what
// fits and returns size - 1 when the value was cut.
struct FakeProfile {
  std::string value;
  std::vector<uint32_t> sizes;
  uint32_t operator()(char* buffer, uint32_t size) {
    sizes.push_back(size);
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(value.size()), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return n;
  }
};

TEST(LocIniTest, LongValuesAreReadWhole) {
  struct {
    size_t length;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {0, {1024}},          {1022, {1024}},
      {1023, {1024, 2048}},  // fills the first buffer exactly: read again
      {1024, {1024, 2048}}, {5000, {1024, 2048, 4096, 8192}},
  };
  for (const auto& c : cases) {
    FakeProfile profile{std::string(c.length, 'v'), {}};
    std::string value = ReadGrowingProfileValue(std::ref(profile));
    EXPECT_EQ(value.size(), c.length);
    EXPECT_EQ(profile.sizes, c.sizes) << c.length;
  }
}

TEST(LocIniTest, GrowthStopsAtTheLimit) {
  FakeProfile profile{std::string(3u << 20, 'v'), {}};
  std::string value = ReadGrowingProfileValue(std::ref(profile));
  EXPECT_EQ(profile.sizes.back(), 1u << 20);
  EXPECT_EQ(value.size(), (1u << 20) - 1);
}
