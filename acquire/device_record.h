// The device record `WiaDeviceInfo` (acquire/rvwia.h) filled from the values read from a device's
// properties: the device type from the STI type in the high word of WIA_DIP_DEV_TYPE, the name and
// id texts, and the two picture counters of a camera.
//
// A text is stored only whole and terminated: a text that does not fit its field is refused (a cut
// device id would name another device or none), and so is a device without an id. The record is
// written only when every field fits; the host's own first field is never touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "acquire/rvwia.h"

namespace acquire {

// STI device types in the high word of WIA_DIP_DEV_TYPE (StiDeviceType...).
inline constexpr uint32_t kStiTypeScanner = 1;
inline constexpr uint32_t kStiTypeDigitalCamera = 2;
inline constexpr uint32_t kStiTypeStreamingVideo = 3;

// The record's device type for a WIA_DIP_DEV_TYPE value: camera 1, scanner 2, video 3, else 0.
int32_t DeviceTypeFromDevType(uint32_t devType);

// The values of one device as read from its properties (texts already in the system code page).
struct DeviceValues {
  std::optional<std::string> id;  // WIA_DIP_DEV_ID; required
  std::string name;               // WIA_DIP_DEV_NAME; "" when absent
  uint32_t devType = 0;           // WIA_DIP_DEV_TYPE; 0 when absent
  std::optional<int32_t> picturesTaken;
  std::optional<int32_t> picturesRemaining;
};

// Copies `text` and its terminator into `field` of `capacity` bytes; false, with the field unchanged,
// when it does not fit or holds a NUL of its own.
bool StoreText(std::string_view text, char* field, size_t capacity);

// Fills every field of `info` but the first from `values`; false, with `info` unchanged, when the id
// is missing or a text does not fit.
bool FillDeviceInfo(const DeviceValues& values, WiaDeviceInfo* info);

}  // namespace acquire
