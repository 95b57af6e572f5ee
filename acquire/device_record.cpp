/*
 * Builds each device record in a zeroed local copy and hands it over only once both texts have
 * been stored. StoreText can still refuse the name after the id went in, so writing straight into
 * the caller's record could leave it half filled.
 */
#include "acquire/device_record.h"

#include <cstring>

namespace acquire {

int32_t DeviceTypeFromDevType(uint32_t devType) {
  // The low word is dropped: 0x00020001 gives 2, the STI camera, which the host numbers 1. STI and
  // host numbers differ for camera and scanner.
  switch (devType >> 16) {  // GET_STIDEVICE_TYPE
    case kStiTypeDigitalCamera: return kDeviceTypeCamera;
    case kStiTypeScanner: return kDeviceTypeScanner;
    case kStiTypeStreamingVideo: return kDeviceTypeVideo;
    default: return kDeviceTypeOther;
  }
}

bool StoreText(std::string_view text, char* field, size_t capacity) {
  // With >= one byte stays free for the terminator: 127 characters fit a 128-byte field, 128 do
  // not.
  if (field == nullptr || text.size() >= capacity || text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

bool FillDeviceInfo(const DeviceValues& values, WiaDeviceInfo* info) {
  if (info == nullptr || !values.id) return false;
  WiaDeviceInfo filled{};
  if (!StoreText(*values.id, filled.deviceId, sizeof filled.deviceId) ||
      !StoreText(values.name, filled.deviceName, sizeof filled.deviceName)) {
    return false;
  }
  filled.deviceType = DeviceTypeFromDevType(values.devType);
  filled.picturesTaken = values.picturesTaken.value_or(kNoPictureCount);
  filled.picturesRemaining = values.picturesRemaining.value_or(kNoPictureCount);
  // Field by field: the first one is the host's.
  info->deviceType = filled.deviceType;
  // The whole array is copied, so zeros behind the terminator replace the rest of any longer name
  // stored earlier.
  std::memcpy(info->deviceName, filled.deviceName, sizeof info->deviceName);
  std::memcpy(info->deviceId, filled.deviceId, sizeof info->deviceId);
  info->picturesTaken = filled.picturesTaken;
  info->picturesRemaining = filled.picturesRemaining;
  return true;
}

}  // namespace acquire
