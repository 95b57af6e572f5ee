// What an item's property values mean to the host: its kind from the WIA item type flags, whether a
// folder walk hands it out, its thumbnail as a packed device-independent bitmap, and its time.
//
// The thumbnail (WIA_IPC_THUMBNAIL, bytes from the device) is taken as a bottom-up 24-bit picture of
// the thumbnail width and height whose rows are padded to 4 bytes; it becomes a bitmap only when its
// byte count is exactly that (counted in 64 bits), never by reading or guessing past it. Only the
// BITMAPINFOHEADER form (40 bytes, BI_RGB) is written.
//
// Memory: the bitmap is a vector the caller owns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "acquire/rvwia.h"

namespace acquire {

// WIA item type flags (WiaItemType...).
inline constexpr uint32_t kItemTypeImage = 0x1;
inline constexpr uint32_t kItemTypeFile = 0x2;
inline constexpr uint32_t kItemTypeFolder = 0x4;
inline constexpr uint32_t kItemTypeRoot = 0x8;
inline constexpr uint32_t kItemTypeAudio = 0x20;
inline constexpr uint32_t kItemTypeDevice = 0x40;
inline constexpr uint32_t kItemTypeDeleted = 0x80;
inline constexpr uint32_t kItemTypeVPanorama = 0x400;
inline constexpr uint32_t kItemTypeStorage = 0x1000;
inline constexpr uint32_t kItemTypeVideo = 0x10000;
inline constexpr uint32_t kItemTypeRemoved = 0x80000000u;

// kItemKind... of an item with these type flags.
int32_t ItemKindFromFlags(uint32_t flags);
// true for the children a folder walk hands out: files and folders.
bool IsWalkedItem(uint32_t flags);

// The size of BITMAPINFOHEADER, which the packed bitmap starts with.
inline constexpr size_t kDibHeaderSize = 40;

// Bytes of a bottom-up 24-bit picture of width x height with rows padded to 4 bytes:
// height x (3 x width + (width & 3)); 0 when a side is not positive.
uint64_t ThumbnailByteCount(int32_t width, int32_t height);
// BITMAPINFOHEADER (40 bytes: width, height, 1 plane, 24 bits, BI_RGB, image size) followed by
// `bytes` unchanged; empty when `bytes` is empty or its size is not ThumbnailByteCount.
std::vector<uint8_t> BuildThumbnailDib(int32_t width, int32_t height, std::span<const uint8_t> bytes);

// WIA_IPA_ITEM_TIME as a time: exactly eight 16-bit values in SYSTEMTIME order.
bool ItemTimeFromWords(std::span<const uint16_t> words, SystemTime* time);

}  // namespace acquire
