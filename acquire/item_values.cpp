/*
 * Interprets raw item properties without calling the device: type flags become a kind, thumbnail
 * bytes a bitmap, and eight words a time. BuildThumbnailDib depends on ThumbnailByteCount for both
 * the size check and the image size in the header. Input that does not match gives an empty vector
 * or false.
 */
#include "acquire/item_values.h"

#include <cstring>
#include <limits>

#include "base/byte_order.h"

namespace acquire {

namespace {

// Media kinds of a file item, in the order they are tested.
struct MediaKind {
  uint32_t flag;
  int32_t kind;
};
// The first match wins, so the order decides for items with several flags: 0x23 (file, audio,
// image) is audio, because audio stands before image.
constexpr MediaKind kMediaKinds[] = {
    {kItemTypeVPanorama, kItemKindImage},  // a vertical panorama is a picture
    {kItemTypeVideo, kItemKindVideo},
    {kItemTypeAudio, kItemKindAudio},
    {kItemTypeImage, kItemKindImage},
};
constexpr uint32_t kContainerFlags = kItemTypeFolder | kItemTypeRoot | kItemTypeDevice | kItemTypeStorage;

constexpr uint16_t kDibPlanes = 1;
constexpr uint16_t kDibBitsPerPixel = 24;
constexpr uint32_t kDibRgb = 0;  // BI_RGB

}  // namespace

int32_t ItemKindFromFlags(uint32_t flags) {
  // Media flags count only together with the file flag: 0x1 alone is kItemKindOther. A file
  // without a media flag falls through to the container test, so 0x6 (file and folder) is a
  // container.
  if ((flags & kItemTypeFile) != 0) {
    for (const MediaKind& media : kMediaKinds) {
      if ((flags & media.flag) != 0) return media.kind;
    }
  }
  return (flags & kContainerFlags) != 0 ? kItemKindContainer : kItemKindOther;
}

bool IsWalkedItem(uint32_t flags) { return (flags & (kItemTypeFile | kItemTypeFolder)) != 0; }

uint64_t ThumbnailByteCount(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // w & 3 is the row padding, since 3w plus w mod 4 is always a multiple of 4. Width 5 gives 15 +
  // 1 = 16 bytes a row, and height 2 makes 32.
  const uint64_t w = static_cast<uint64_t>(width);
  // At most (2^31 - 1) x (3 x (2^31 - 1) + 3) < 2^64.
  return static_cast<uint64_t>(height) * (3 * w + (w & 3));
}

std::vector<uint8_t> BuildThumbnailDib(int32_t width, int32_t height, std::span<const uint8_t> bytes) {
  const uint64_t count = ThumbnailByteCount(width, height);
  // The 32-bit limit comes from the image size field, which would otherwise be cut; the last test
  // keeps header plus pixels from overflowing size_t on 32-bit builds.
  if (count == 0 || bytes.size() != count || count > std::numeric_limits<uint32_t>::max() ||
      count > std::numeric_limits<size_t>::max() - kDibHeaderSize) {
    return {};
  }
  std::vector<uint8_t> dib(kDibHeaderSize + bytes.size());
  uint8_t* header = dib.data();
  base::StoreLe32(header + 0, kDibHeaderSize);
  base::StoreLe32(header + 4, static_cast<uint32_t>(width));
  base::StoreLe32(header + 8, static_cast<uint32_t>(height));  // positive: rows bottom-up
  base::StoreLe16(header + 12, kDibPlanes);
  base::StoreLe16(header + 14, kDibBitsPerPixel);
  base::StoreLe32(header + 16, kDibRgb);
  base::StoreLe32(header + 20, static_cast<uint32_t>(count));
  // 24-39: resolution and colour counts stay 0.
  std::memcpy(header + kDibHeaderSize, bytes.data(), bytes.size());
  return dib;
}

bool ItemTimeFromWords(std::span<const uint16_t> words, SystemTime* time) {
  // The day of the week comes before the day: words[2] and words[3]. Values are passed on without
  // a range check.
  if (time == nullptr || words.size() != 8) return false;
  *time = SystemTime{words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
  return true;
}

}  // namespace acquire
