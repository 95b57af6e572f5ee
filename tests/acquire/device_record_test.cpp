// The device record: its layout, the device types, and texts that are stored whole or refused.
#include "acquire/device_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace acquire;

namespace {

// The high word alone decides. 0x0002FFFF has 2 there and is a camera whatever its low word holds,
// while 0x00000002 has 0 there and is "other". High words outside 1 to 3, such as 4 or 0xFFFF,
// also give "other" and are not passed through.
TEST(DeviceRecord, TypeFromTheStiTypeInTheHighWord) {
  struct Case {
    uint32_t devType;
    int32_t type;
  };
  const Case cases[] = {
      {0x00020000, kDeviceTypeCamera}, {0x00010000, kDeviceTypeScanner}, {0x00030000, kDeviceTypeVideo},
      {0x0002FFFF, kDeviceTypeCamera}, {0x00000002, kDeviceTypeOther},   {0x00000000, kDeviceTypeOther},
      {0x00040000, kDeviceTypeOther},  {0xFFFF0000, kDeviceTypeOther},   {0x00010001, kDeviceTypeScanner},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceTypeFromDevType(c.devType), c.type) << std::hex << c.devType;
}

TEST(DeviceRecord, TextsAreStoredWholeAndTerminatedOrRefused) {
  // Eight bytes take seven characters and the terminator. The 'x' fill makes a missing terminator
  // show up as extra characters.
  char field[8];
  std::memset(field, 'x', sizeof field);
  EXPECT_TRUE(StoreText("1234567", field, sizeof field));
  EXPECT_STREQ(field, "1234567");
  EXPECT_TRUE(StoreText("", field, sizeof field));
  EXPECT_STREQ(field, "");
  // Five bytes include the terminator. Both refusals below must leave this text as it is.
  std::memcpy(field, "keep", 5);
  EXPECT_FALSE(StoreText("12345678", field, sizeof field));  // no room for the terminator
  // The explicit length keeps the zero inside the string; without it the string would end at "ab".
  // Such a text is refused, since a C reader would see it cut short.
  EXPECT_FALSE(StoreText(std::string("ab\0cd", 5), field, sizeof field));
  EXPECT_STREQ(field, "keep");
}

// A known byte pattern tells fields that were written from fields left alone.
WiaDeviceInfo Filled(uint8_t pattern) {
  WiaDeviceInfo info;
  std::memset(&info, pattern, sizeof info);
  return info;
}

TEST(DeviceRecord, FillsEveryFieldButTheHostsOwn) {
  DeviceValues values;
  values.id = "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";
  values.name = "Camera";
  values.devType = 0x00020000;
  values.picturesTaken = 12;
  // Zero is a real count here and must not turn into the value for a missing counter.
  values.picturesRemaining = 0;
  WiaDeviceInfo info = Filled(0xAB);
  ASSERT_TRUE(FillDeviceInfo(values, &info));
  EXPECT_EQ(info.reserved, 0xABABABABu);
  EXPECT_EQ(info.deviceType, kDeviceTypeCamera);
  EXPECT_STREQ(info.deviceName, "Camera");
  EXPECT_STREQ(info.deviceId, values.id->c_str());
  EXPECT_EQ(info.picturesTaken, 12);
  EXPECT_EQ(info.picturesRemaining, 0);
  // The rest of each text field is cleared, not left from before.
  EXPECT_EQ(info.deviceName[sizeof info.deviceName - 1], 0);
}

// The record starts as zeros, so the -1 must have been written. An empty name is accepted, unlike
// a missing id.
TEST(DeviceRecord, MissingCountersAreMinusOne) {
  DeviceValues values;
  values.id = "scanner";
  WiaDeviceInfo info = Filled(0);
  ASSERT_TRUE(FillDeviceInfo(values, &info));
  EXPECT_EQ(info.picturesTaken, kNoPictureCount);
  EXPECT_EQ(info.picturesRemaining, kNoPictureCount);
  EXPECT_EQ(info.deviceType, kDeviceTypeOther);
  EXPECT_STREQ(info.deviceName, "");
}

TEST(DeviceRecord, RefusedRecordsStayUntouched) {
  struct Case {
    const char* what;
    std::optional<std::string> id;
    std::string name;
    bool filled;
  };
  // The capacities count the terminator, so a text of capacity - 1 characters is the longest that
  // fits.
  const Case cases[] = {
      {"no id", std::nullopt, "Camera", false},
      {"longest id", std::string(kDeviceIdCapacity - 1, 'i'), "Camera", true},
      {"id one too long", std::string(kDeviceIdCapacity, 'i'), "Camera", false},
      {"longest name", "id", std::string(kDeviceNameCapacity - 1, 'n'), true},
      {"name one too long", "id", std::string(kDeviceNameCapacity, 'n'), false},
  };
  for (const Case& c : cases) {
    DeviceValues values;
    values.id = c.id;
    values.name = c.name;
    WiaDeviceInfo info = Filled(0x5A);
    EXPECT_EQ(FillDeviceInfo(values, &info), c.filled) << c.what;
    if (c.filled) {
      EXPECT_EQ(std::string(info.deviceId), *c.id) << c.what;
      EXPECT_EQ(std::string(info.deviceName), c.name) << c.what;
    } else {
      // Comparing the whole record catches a partial fill, such as an id stored before the name
      // was refused.
      const WiaDeviceInfo untouched = Filled(0x5A);
      EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << c.what;
    }
  }
  DeviceValues values;
  values.id = "id";
  EXPECT_FALSE(FillDeviceInfo(values, nullptr));
}

}  // namespace
