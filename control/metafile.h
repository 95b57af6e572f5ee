// Vector pictures of the clip element: Windows metafiles (with or without the 22-byte placeable
// header) and enhanced metafiles, checked record by record before the system is given their bytes.
//
// Formats (public Windows metafile formats): a placeable header (key 0x9AC6CDD7, handle, bounding
// box left/top/right/bottom as 16-bit values, units per inch, reserved word, checksum); a Windows
// metafile of an 18-byte METAHEADER (type 1 or 2, header size 9 words, version 0x100 or 0x300, size
// in words) and records of a 32-bit size in words and a 16-bit function, ended by the end record
// (size 3, function 0); an enhanced metafile whose first record is the 88-byte or longer header
// (type 1, signature " EMF" at byte 40, total bytes at 48, the reference device's size in pixels at
// 72 and in millimetres at 80, the frame in 0.01 mm at 24) followed by records of a 32-bit type and a
// 32-bit size (a multiple of 4, at least 8) ended by the end record (type 14). Every size is checked
// against the bytes present in 64-bit arithmetic; the metafile's own total size may not exceed them.
//
// What the clip element gives the system: the records (placeable header skipped) and, for a Windows
// metafile, the picture extents in 0.01 mm of its conversion to an enhanced metafile: from the
// placeable header (right - left) * 2540 / units per inch (likewise the height), or for a plain
// metafile (and a placeable one that gives 0 units per inch) the element's size * 256.
//
// Memory: MetafileBits points into the caller's bytes; nothing is allocated.
#pragma once
#include <cstdint>

namespace control {

// Data kinds of the clip element (property 12).
inline constexpr uint32_t kClipDetect = 0;
inline constexpr uint32_t kClipWindowsMetafile = 0x500;
inline constexpr uint32_t kClipEnhancedMetafile = 0x501;
inline constexpr uint32_t kClipLinkedFile = 0x1000;

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
inline constexpr uint32_t kPlaceableHeaderSize = 22;
inline constexpr uint32_t kWmfHeaderSize = 18;
inline constexpr uint32_t kEmfMinHeaderSize = 88;       // ENHMETAHEADER up to the reference millimetres
inline constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
inline constexpr uint32_t kEmfHeaderRecord = 1;
inline constexpr uint32_t kEmfEndRecord = 14;
// Extents of a plain Windows metafile: the element's pixels times this.
inline constexpr int32_t kPlainExtentScale = 256;
// Picture extents are 0.01 mm: 2540 per inch.
inline constexpr int32_t kHimetricPerInch = 2540;

// Why a metafile is refused.
enum class MetafileError : uint32_t {
  kNone = 0,
  kTruncated,  // a header or record runs past the bytes present
  kBadHeader,  // a header field the format does not allow
  kBadRecord,  // a record size the format does not allow
  kNoEnd,      // the records end without the end record
};
const char* MetafileErrorText(MetafileError error);

struct MetafileBits {
  uint32_t kind = 0;              // kClipWindowsMetafile or kClipEnhancedMetafile
  const uint8_t* bits = nullptr;  // the metafile's records (placeable header skipped)
  uint32_t size = 0;              // their bytes (the metafile's own size)
  bool placeable = false;
  int16_t box[4] = {};  // placeable bounding box: left, top, right, bottom
  uint16_t unitsPerInch = 0;
  // Enhanced metafiles: the frame (0.01 mm) and the reference device (pixels, millimetres).
  int32_t frame[4] = {};
  int32_t devicePixels[2] = {};
  int32_t deviceMillimetres[2] = {};
};

// The kind of data whose kind is 0: an enhanced metafile when the first 32-bit word is 1, else a
// Windows metafile.
uint32_t DetectMetafileKind(const uint8_t* data, uint32_t size);
// Checks a Windows metafile (kind 0x500, with or without placeable header) or an enhanced
// metafile (kind 0x501) and describes it.
MetafileError ReadMetafile(const uint8_t* data, uint32_t size, uint32_t kind, MetafileBits* out);
// The extents (0.01 mm) of a Windows metafile's conversion for an element of the given size.
void WindowsMetafileExtents(const MetafileBits& bits, int32_t elementWidth, int32_t elementHeight, int32_t* x,
                            int32_t* y);
// The natural size in pixels of an enhanced metafile: frame size * device pixels / (device
// millimetres * 100); 0 where the reference device gives no millimetres.
void EnhancedMetafileSize(const MetafileBits& bits, int32_t* width, int32_t* height);

}  // namespace control
