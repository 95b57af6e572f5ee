// The clip element (tag CLIP) of the control build: a Windows metafile (with or without the
// placeable header), an enhanced metafile, or a linked file of either kind, played stretched into
// the element's rectangle.
//
// Chunk properties: 12 data kind (0 detect, 0x500 Windows metafile, 0x501 enhanced metafile, 0x1000
// linked file), 13 the data or the file name. Bytes are checked by control/metafile.h before the
// system sees them; a metafile that is refused or that the system cannot make leaves the element
// empty. Without data, a presentation of an editing host shows the placeholder picture (RCDATA 210);
// a linked file that cannot be read shows its error (title 20001) and the built-in picture (RCDATA
// 211). A linked file whose name ends neither in .wmf nor .emf, and an unknown kind, give 20200
// from Construct.
//
// The system side (metafile handles, conversion and playing) is the MetafilePlatform table, which
// control/win/metafile_win.cpp installs over GDI; uninstalled, nothing is made or played.
//
// Memory: the state (ClipState, the instance's type state) owns the metafile handle and the data
// block of a linked file or built-in picture.
#pragma once
#include <cstdint>

#include "control/metafile.h"
#include "engine/element.h"

namespace engine {
struct ViewSurface;
}

namespace control {

inline constexpr uint32_t kClipPlaceholderPicture = 210;  // RCDATA, an enhanced metafile
inline constexpr uint32_t kClipBuiltInPicture = 211;      // RCDATA, an enhanced metafile
inline constexpr uint32_t kClipErrorTitle = 20001;
inline constexpr int32_t kClipMsgUnknownFormat = 20200;  // "Das Bildelement hat ein unbekantes Bildformat."

struct MetafilePlatform {
  // An enhanced metafile from its bytes; null when the system refuses them.
  void* (*fromEnhancedBits)(const uint8_t* bits, uint32_t size) = [](const uint8_t*, uint32_t) -> void* {
    return nullptr;
  };
  // An enhanced metafile converted from a Windows metafile's bytes with the picture extents (0.01 mm,
  // MM_ANISOTROPIC); null when refused.
  void* (*fromWindowsBits)(const uint8_t* bits, uint32_t size, int32_t extentX, int32_t extentY) =
      [](const uint8_t*, uint32_t, int32_t, int32_t) -> void* { return nullptr; };
  // Plays the metafile stretched into `rect` of the view, clipped to `clip`.
  void (*play)(engine::ViewSurface* view, void* handle, const engine::PixelRect& rect, const engine::PixelRect& clip) =
      [](engine::ViewSurface*, void*, const engine::PixelRect&, const engine::PixelRect&) {};
  void (*destroy)(void* handle) = [](void*) {};
};
const MetafilePlatform& GetMetafilePlatform();
void SetMetafilePlatform(const MetafilePlatform* platform);  // null: the do-nothing table

struct ClipState {
  void* handle;   // the enhanced metafile, null when none
  int32_t width;  // natural size, pixels
  int32_t height;
  uint32_t dataSize;  // bytes of the metafile
  uint32_t reserved;
  void* data;         // OwnMemBlock of a linked file or built-in picture, null for chunk data
  MetafileBits bits;  // the checked header fields
};

const engine::ElementType& ClipElementType();

}  // namespace control
