// The IMAG element over an off-screen view: the blits of the four modes and their rounding, BMP
// layouts (core, info and V5 headers, top-down rows, bit fields, 1-bit rows), JPEG bytes sniffed or
// typed, linked files, the fallback picture after a decoder or file error, the placeholder of a
// hosted presentation, property changes, "reload" and the animation timer. Pictures made by
// ImageMagick are compared with its own pixels where it is installed (native build).
#include "engine/image_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/os.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/raster.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace fs = std::filesystem;

namespace {

// A 16 x 8 red-to-blue gradient, 4:2:0, quality 90, written by ImageMagick's convert.
const uint8_t kSmallJpeg[] = {
    0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04, 0x03, 0x03,
    0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0A, 0x07, 0x07, 0x06, 0x08, 0x0C, 0x0A, 0x0C, 0x0C, 0x0B, 0x0A,
    0x0B, 0x0B, 0x0D, 0x0E, 0x12, 0x10, 0x0D, 0x0E, 0x11, 0x0E, 0x0B, 0x0B, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15,
    0x15, 0x15, 0x0C, 0x0F, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x03,
    0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0D, 0x0B, 0x0D, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
    0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xFF, 0xC4, 0x00, 0x18, 0x10, 0x00, 0x02, 0x03, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x16, 0x63, 0x91, 0xFF, 0xC4,
    0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x06, 0x08, 0xFF, 0xC4, 0x00, 0x1A, 0x11, 0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x17, 0x53, 0xB1, 0xD1, 0x54, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02,
    0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x8D, 0xA7, 0xD6, 0x2D, 0x13, 0xEB, 0x16, 0x80, 0x5A, 0x4D, 0x32, 0x4F, 0x9A,
    0xB0, 0x72, 0xE7, 0x29, 0xA7, 0xBD, 0x3F, 0xFF, 0xD9,
};

// Appends the low byte first, whatever the byte order of the machine; bits above the 16th are
// dropped.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
// 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

using PixelFn = std::function<uint32_t(uint32_t x, uint32_t y)>;  // y from the top

// A bitmap file written field by field: `bits` 1, 8 (f gives palette indexes), 16 (5-6-5 bit fields;
// f gives 0xRRGGBB), 24 or 32 (f gives 0xRRGGBB). headerSize 12 (core, 3-byte palette entries), 40
// or 124. Top-down rows with a negative height.
std::vector<uint8_t> MakeBmp(uint32_t w, uint32_t h, uint32_t bits, const std::vector<uint32_t>& palette, PixelFn f,
                             bool topDown = false, uint32_t headerSize = 40) {
  const bool fields = bits == 16;
  const uint32_t entry = headerSize == 12 ? 3 : 4;
  // With a 40-byte header the three colour masks follow it as 12 extra bytes and move the palette
  // and pixels back; the 124-byte header has room for them inside.
  const uint32_t maskBytes = fields && headerSize == 40 ? 12 : 0;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 1 bit take 4 bytes, 11 of 8 bits take
  // 12, and 13 of 24 bits take 40 for 39 used.
  const uint32_t stride = (w * bits + 31) / 32 * 4;
  // A core header has no field for the number of colours, so its table must have 2^bits entries: 8
  // given colours at 8 bits still take 256 * 3 = 768 bytes.
  const size_t entries = headerSize == 12 && bits <= 8 ? size_t{1} << bits : palette.size();
  // Start of the pixels, which the file header states: 14 + 40 = 54 for a plain 24-bit file, 14 +
  // 12 + 768 = 794 for 8 bits with a core header. It must match the bytes written below, or a
  // reader takes its rows from the wrong place.
  const uint32_t offset = 14 + headerSize + maskBytes + static_cast<uint32_t>(entries) * entry;
  std::vector<uint8_t> out{'B', 'M'};
  Put32(&out, offset + stride * h);
  Put32(&out, 0);
  Put32(&out, offset);
  Put32(&out, headerSize);
  if (headerSize == 12) {
    Put16(&out, w);
    Put16(&out, h);
    Put16(&out, 1);
    Put16(&out, bits);
  } else {
    Put32(&out, w);
    // A height of 9 is written as -9 in two's complement, which tells the reader that the first
    // stored row is the top one.
    Put32(&out, topDown ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
    Put16(&out, 1);
    Put16(&out, bits);
    Put32(&out, fields ? 3 : 0);
    Put32(&out, stride * h);
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, static_cast<uint32_t>(palette.size()));
    Put32(&out, 0);
    // What a longer header has after its first 40 bytes, zero but for the masks. headerSize must
    // be 12 or at least 40 here, as the subtraction is unsigned and would wrap.
    std::vector<uint8_t> rest(headerSize - 40, 0);
    if (fields && headerSize >= 56) {
      const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
      for (int i = 0; i < 3; ++i) std::memcpy(rest.data() + 4 * i, &masks[i], 4);
    }
    out.insert(out.end(), rest.begin(), rest.end());
    if (maskBytes != 0) {
      Put32(&out, 0xF800);
      Put32(&out, 0x07E0);
      Put32(&out, 0x001F);
    }
  }
  std::vector<uint32_t> colours = palette;
  // The added entries are 0, black; without them the pixels would start before the stated offset.
  if (headerSize == 12 && bits <= 8) colours.resize(size_t{1} << bits);  // a core header's table is always full
  // Entries are stored blue, green, red; the 4-byte form ends in a zero byte.
  for (uint32_t c : colours) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c >> 16));
    if (entry == 4) out.push_back(0);
  }
  for (uint32_t row = 0; row < h; ++row) {
    // f counts y from the top, while the usual file stores the bottom row first: with h = 3, row 0
    // asks for y = 2.
    const uint32_t y = topDown ? row : h - 1 - row;
    std::vector<uint8_t> line(stride, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = f(x, y);
      if (bits == 1) {
        // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80, x = 9 sets 0x40 in
        // the second byte.
        if (v & 1) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (bits == 8) {
        line[x] = static_cast<uint8_t>(v);
      } else if (bits == 16) {
        // Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 gives 31, 32 and 8, packed as
        // 0xFC08. The lower bits are lost, so a test that wants exact colours has to allow for
        // that.
        const uint32_t p = ((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F);
        line[2 * x] = static_cast<uint8_t>(p);
        line[2 * x + 1] = static_cast<uint8_t>(p >> 8);
      } else {
        // At 32 bits the fourth byte of each pixel stays 0.
        const uint32_t n = bits / 8;
        line[n * x] = static_cast<uint8_t>(v);
        line[n * x + 1] = static_cast<uint8_t>(v >> 8);
        line[n * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// Red depends on x alone and green on y alone, and the odd factors 7 and 13 repeat only after 256
// steps. No two pixels of a picture up to 256 x 256 are therefore equal, and a picture drawn one
// pixel off, flipped or with swapped channels shows up. (1,0) is 0x070005 and (0,1) is 0x000D05.
uint32_t Pattern(uint32_t x, uint32_t y) { return (x * 7 & 0xFF) << 16 | (y * 13 & 0xFF) << 8 | ((x + y) * 5 & 0xFF); }

// The fallback picture of the fake program file: 4 x 2, magenta.
std::vector<uint8_t>& FallbackBytes() {
  static std::vector<uint8_t> bytes = MakeBmp(4, 2, 24, {}, [](uint32_t, uint32_t) { return 0xFF00FFu; });
  return bytes;
}
// The resource numbers asked for, in order, including those that FakeProgramData refuses. SetUp
// empties it, so a test can compare the whole list.
std::vector<uint32_t> g_resourcesAsked;

// Both known numbers give the same picture, so a test tells fallback from placeholder by
// g_resourcesAsked and not by the pixels. Each call hands out its own copy, which can be freed
// without touching the static bytes.
void* FakeProgramData(uint32_t number) {
  g_resourcesAsked.push_back(number);
  if (number != kImagFallbackResource && number != kImagPlaceholderResource) return nullptr;
  return CopyDataMem(FallbackBytes().data(), 0, static_cast<int32_t>(FallbackBytes().size()));
}

struct Blit {
  PixelRect dest;
  PixelRect source;
};

// Collects the rectangles that ForEachImageBlit passes to its callback, in call order. The
// callback captures nothing, so the vector travels as the user pointer. The returned number must
// equal the number of calls, which is checked here for each case.
std::vector<Blit> Blits(uint32_t w, uint32_t h, uint32_t mode, const ImageDrawGeometry& g) {
  std::vector<Blit> out;
  int32_t n = ForEachImageBlit(
      w, h, mode, g,
      [](const PixelRect& d, const PixelRect& s, void* user) {
        static_cast<std::vector<Blit>*>(user)->push_back(Blit{d, s});
      },
      &out);
  EXPECT_EQ(n, static_cast<int32_t>(out.size()));
  return out;
}

// Page and view are square and equal by default, so clip draws 1:1; a view of 200 for a page of
// 400 halves it.
ImageDrawGeometry Geometry(PixelRect element, PixelRect visible, int32_t ox = 0, int32_t oy = 0, int32_t page = 400,
                           int32_t view = 400) {
  return ImageDrawGeometry{element, visible, ox, oy, page, page, view, view};
}

std::string Text(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// Checks the geometry alone, without pixels. In the scale case with a visible part, the left edge
// 3 pixels in maps to 3 * 100 / 200 = 1.5, rounded to 2. The width 7 maps to 3.5, rounded to 4,
// and the height 5 to 1.25, rounded to 1. The size is rounded by itself and is not the difference
// of two rounded edges, which would give 5 - 2 = 3.
TEST(ImageBlitTest, ModesAndRounding) {
  // A tile origin is taken modulo the picture size: 10,25 in a 30 x 30 picture leaves a first tile
  // of 20 x 5, and 1000001 in a width of 2 leaves one column. In the clip case with odd sizes, 101
  // - 3 = 98 columns and 51 - 3 = 48 rows remain, drawn at half size as 49 x 24.
  struct Case {
    const char* what;
    uint32_t w, h, mode;
    ImageDrawGeometry g;
    // An empty list means that nothing may be drawn: unknown modes, zero sizes of picture, page or
    // element, and a zoomed picture that ends at row 100 while the visible part starts at 150.
    std::vector<std::string> blits;  // "dest -> source"
  } cases[] = {
      {"scale 100x50 fills 200x200",
       100,
       50,
       kImageScale,
       Geometry({10, 10, 200, 200}, {10, 10, 200, 200}),
       {"10,10 200x200 -> 0,0 100x50"}},
      {"scale, visible part mapped half up",
       100,
       50,
       kImageScale,
       Geometry({10, 10, 200, 200}, {13, 10, 7, 5}),
       {"13,10 7x5 -> 2,0 4x1"}},
      {"zoom 200x100 into 200x200: the top half",
       200,
       100,
       kImageZoom,
       Geometry({10, 10, 200, 200}, {10, 10, 200, 200}),
       {"10,10 200x100 -> 0,0 200x100"}},
      {"zoom 100x200 into 200x200: the left half",
       100,
       200,
       kImageZoom,
       Geometry({0, 0, 200, 200}, {0, 0, 200, 200}),
       {"0,0 100x200 -> 0,0 100x200"}},
      {"zoom, box outside the visible part", 200, 100, kImageZoom, Geometry({0, 0, 200, 200}, {0, 150, 200, 50}), {}},
      {"tile 30x30 in 100x40: 4 x 2 tiles, the last ones cut",
       30,
       30,
       kImageTile,
       Geometry({5, 7, 100, 40}, {5, 7, 100, 40}),
       {"5,7 30x30 -> 0,0 30x30", "35,7 30x30 -> 0,0 30x30", "65,7 30x30 -> 0,0 30x30", "95,7 10x30 -> 0,0 10x30",
        "5,37 30x10 -> 0,0 30x10", "35,37 30x10 -> 0,0 30x10", "65,37 30x10 -> 0,0 30x10", "95,37 10x10 -> 0,0 10x10"}},
      {"tile with an origin: the first tile starts left of the element",
       30,
       30,
       kImageTile,
       Geometry({0, 0, 50, 20}, {0, 0, 50, 20}, 10, 25),
       {"0,0 20x5 -> 10,25 20x5", "20,0 30x5 -> 0,25 30x5", "0,5 20x15 -> 10,0 20x15", "20,5 30x15 -> 0,0 30x15"}},
      {"tile with a far origin is not walked tile by tile",
       2,
       2,
       kImageTile,
       Geometry({0, 0, 4, 2}, {0, 0, 4, 2}, 1000001, 0),
       {"0,0 1x2 -> 1,0 1x2", "1,0 2x2 -> 0,0 2x2", "3,0 1x2 -> 0,0 1x2"}},
      {"clip 1:1 with an origin",
       100,
       50,
       kImageClip,
       Geometry({10, 10, 200, 200}, {10, 10, 200, 200}, 20, 5),
       {"10,10 80x45 -> 20,5 80x45"}},
      {"clip, view half the page",
       100,
       50,
       kImageClip,
       Geometry({10, 10, 100, 100}, {10, 10, 100, 100}, 0, 0, 400, 200),
       {"10,10 50x25 -> 0,0 100x50"}},
      {"clip, view half the page, odd sizes round half up",
       101,
       51,
       kImageClip,
       Geometry({10, 10, 100, 100}, {10, 10, 100, 100}, 3, 3, 400, 200),
       {"10,10 49x24 -> 3,3 98x48"}},
      {"a negative origin moves the picture into the element",
       10,
       10,
       kImageClip,
       Geometry({0, 0, 100, 100}, {0, 0, 100, 100}, -5, -6),
       {"5,6 10x10 -> 0,0 10x10"}},
      {"unknown mode", 10, 10, 0x500, Geometry({0, 0, 100, 100}, {0, 0, 100, 100}), {}},
      {"mode 0", 10, 10, 0, Geometry({0, 0, 100, 100}, {0, 0, 100, 100}), {}},
      {"zero-sized picture, tile", 0, 10, kImageTile, Geometry({0, 0, 100, 100}, {0, 0, 100, 100}), {}},
      {"zero-sized picture, zoom", 10, 0, kImageZoom, Geometry({0, 0, 100, 100}, {0, 0, 100, 100}), {}},
      {"zero-sized page, clip", 10, 10, kImageClip, Geometry({0, 0, 100, 100}, {0, 0, 100, 100}, 0, 0, 0, 100), {}},
      {"zero-sized element, scale", 10, 10, kImageScale, Geometry({0, 0, 0, 100}, {0, 0, 0, 100}), {}},
      {"zero-sized element, zoom", 10, 10, kImageZoom, Geometry({0, 0, 100, 0}, {0, 0, 100, 100}), {}},
  };
  // The order counts as well: tiles are expected row by row from the top left.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const Blit& b : Blits(c.w, c.h, c.mode, c.g)) got.push_back(Text(b.dest) + " -> " + Text(b.source));
    EXPECT_EQ(got, c.blits) << c.what;
  }
}

// Drives one picture element through the function tables of kImagType, with no window procedure or
// interpreter between. A test fills the chunk with the Set helpers, calls Construct and Paint, and
// compares pixels_ with a formula. The element at 20,5 with 200 x 200 leaves a margin on all four
// sides of the 240 x 220 view, so drawing past its edges is noticed.
class ImageElementTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 240;
  static constexpr int32_t kHeight = 220;
  static constexpr uint32_t kWhite = 0xFFFFFF;

  // The order matters on the way back too: TearDown ends the class, then frees the raster tables,
  // then removes the fakes, the reverse of what happens here.
  void SetUp() override {
    InstallFakes();
    ClearFakeStrings();
    // The message tests compare the recorded boxes with these texts; the %s is replaced by the
    // name of the linked file.
    SetFakeString(20001, "Sandrel - Fehler");
    SetFakeString(20260, "Die verknüpfte Datei %s wurde nicht gefunden.");
    SetFakeString(20209, "Die Bilddatei ist beschädigt.");
    FakePlatform().loadProgramData = FakeProgramData;
    g_resourcesAsked.clear();
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ASSERT_EQ(kImagType.classInit(), kSuccess);
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, kWhite);
    context_.view = &view_;
    context_.window = &view_;  // any non-null window: the fake timers take it
    ASSERT_EQ(CreateQdkObject(kTagAPPL, appl_.Address()), kSuccess);
    // The page is as large as the view, so a clipped picture is drawn at its own size unless a
    // test calls SetPage again.
    SetPage(kWidth, kHeight);
    context_.presentationChunk = appl_.Get();
    ASSERT_EQ(CreateQdkObject(kTagIMAG, chunk_.Address()), kSuccess);
    instance_.tag = kTagIMAG;
    instance_.rect = PixelRect{20, 5, 200, 200};
  }

  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no type state to destruct.
    if (instance_.typeState != nullptr) {
      kImagType.methods.destruct(&instance_, &context_, Chunk());
      OwnFreeMem(instance_.typeState);
    }
    OwnFreeMem(context_.fileName);
    kImagType.classTerm();
    FreeRasterTables();
    RemoveFakes();
  }

  void SetPage(uint32_t width, uint32_t height) {
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageWidth, QdkValue(width)), kSuccess);
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageHeight, QdkValue(height)), kSuccess);
    // InsertTagParam gets the address of the block and may put another block there, so a pointer
    // taken earlier is read again after each change. The same goes for instance_.chunk.
    context_.presentationChunk = appl_.Get();
  }

  QdkObject* Chunk() { return chunk_.Get(); }
  ImagState* State() { return static_cast<ImagState*>(instance_.typeState); }

  // Changes the chunk and nothing else: an element already constructed keeps its picture until it
  // is told through propertyChanging and propertyChanged, or by "reload". A failed ASSERT in this
  // and the other helpers leaves the helper, not the test that called it.
  void SetBytes(const void* bytes, size_t size, uint32_t type) {
    OwnedBlock data(MakeQdkData(bytes, static_cast<uint32_t>(size)));
    ASSERT_EQ(InsertTagParam(chunk_.Address(), kImagPicture, QdkValue(static_cast<const void*>(data))), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), kImagMediaType, QdkValue(type)), kSuccess);
  }
  void SetBytes(const std::vector<uint8_t>& bytes, uint32_t type) { SetBytes(bytes.data(), bytes.size(), type); }
  // The stored name includes its terminating zero, hence the + 1.
  void SetLinked(const std::string& name) { SetBytes(name.c_str(), name.size() + 1, kImagTypeLinked); }
  void SetDword(uint32_t id, uint32_t value) {
    ASSERT_EQ(InsertTagParam(chunk_.Address(), id, QdkValue(value)), kSuccess);
  }

  void Construct() {
    // The Set helpers may have moved the chunk since the last call.
    instance_.chunk = Chunk();
    ASSERT_EQ(kImagType.methods.construct(&instance_, &context_, Chunk(), 0), kSuccess);
  }
  void Paint() {
    // Starts from white, so leftovers of an earlier paint can neither hide a missing pixel nor
    // count as a wrong one.
    std::fill(pixels_.begin(), pixels_.end(), kWhite);
    ASSERT_EQ(kImagType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  }

  // The top byte is masked off, as it is not part of the colour. The position is not checked and
  // must lie inside the view.
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }

  // Pixels that differ from `expected(x, y)` (kWhite where nothing is drawn); the first in *where.
  int32_t Mismatches(const std::function<uint32_t(int32_t, int32_t)>& expected, std::string* where) const {
    int32_t count = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t e = expected(x, y);
        if (Pixel(x, y) == e) continue;
        // Only the first difference is put into words, while all are counted; *where stays as it
        // was when there is none.
        if (count++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d,%d) is %06X, expected %06X", x, y, Pixel(x, y), e);
          *where = text;
        }
      }
    }
    return count;
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& line : Log()) {
      // Cuts the prefix and the part from the last bar on: "box T|M|x" becomes "T|M", the title
      // and the text.
      if (line.rfind("box ", 0) == 0) boxes.push_back(line.substr(4, line.rfind('|') - 4));
    }
    return boxes;
  }

  // view_ points into this vector, so its size must not change after SetUp.
  std::vector<uint32_t> pixels_;
  ViewSurface view_;
  PresentationContext context_;
  ElementInstance instance_;
  OwnedBlock chunk_;
  OwnedBlock appl_;
};

// Inside the element rectangle {ex, ey, ew, eh}: f(x - ex, y - ey); white elsewhere.
std::function<uint32_t(int32_t, int32_t)> Inside(PixelRect r, std::function<uint32_t(int32_t, int32_t)> f) {
  // The rectangle and f are captured by value, because the returned function is used after the
  // arguments are gone. The right and bottom edges are outside.
  return [r, f](int32_t x, int32_t y) {
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) return 0xFFFFFFu;
    return f(x - r.x, y - r.y);
  };
}

// 100 x 50 in 200 x 200 makes each picture pixel 2 wide and 4 high, so the view pixel (23,14), 3
// and 9 into the element, must show picture pixel (1,2).
TEST_F(ImageElementTest, ScaleFillsTheElementByExactSteps) {
  SetBytes(MakeBmp(100, 50, 24, {}, Pattern), kImagTypeBmp);
  SetDword(kImagFlags, kImageScale);
  Construct();
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside(instance_.rect, [](int32_t x, int32_t y) { return Pattern(x / 2, y / 4); }), &where), 0)
      << where;
}

// The width limits the factor to 1, since 200 / 200 is less than 200 / 100. The picture keeps its
// shape and sits at the top, not in the middle, and the lower 100 rows stay white.
TEST_F(ImageElementTest, ZoomFillsTheTopOfTheElement) {
  SetBytes(MakeBmp(200, 100, 24, {}, Pattern), kImagTypeBmp);
  SetDword(kImagFlags, kImageZoom);
  Construct();
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 200, 100}, Pattern), &where), 0) << where;
}

TEST_F(ImageElementTest, TilesRepeatThePictureFromTheOrigin) {
  SetBytes(MakeBmp(30, 30, 24, {}, Pattern), kImagTypeBmp);
  SetDword(kImagFlags, kImageTile);
  instance_.rect = PixelRect{20, 5, 100, 40};
  Construct();
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside(instance_.rect, [](int32_t x, int32_t y) { return Pattern(x % 30, y % 30); }), &where), 0)
      << where;
  // Set after Construct and without a property message: paint takes the origin from the chunk it
  // is given. With 7,29 the first tile shows 23 columns and a single row.
  SetDword(kImagOriginX, 7);
  SetDword(kImagOriginY, 29);
  Paint();
  EXPECT_EQ(
      Mismatches(Inside(instance_.rect, [](int32_t x, int32_t y) { return Pattern((x + 7) % 30, (y + 29) % 30); }),
                 &where),
      0)
      << where;
}

TEST_F(ImageElementTest, ClipKeepsThePictureSizeAndTheOriginOnlyRepaints) {
  SetBytes(MakeBmp(100, 50, 24, {}, Pattern), kImagTypeBmp);
  Construct();  // no image flags: clip
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 100, 50}, Pattern), &where), 0) << where;

  // "originx" changes property 12: the picture is kept and only drawn elsewhere.
  const ImagState* before = State();
  const void* pixels = State()->image.pixels;
  // The mask has one bit per property number. The call before the change and the one after it must
  // get the same mask, with the chunk changed in between.
  kImagType.methods.propertyChanging(&instance_, &context_, 1u << kImagOriginX, 0);
  SetDword(kImagOriginX, 30);
  instance_.chunk = Chunk();
  kImagType.methods.propertyChanged(&instance_, &context_, 1u << kImagOriginX, 0);
  // The same state and the same pixel pointer show that the picture was not dropped and decoded
  // again.
  EXPECT_EQ(State(), before);
  EXPECT_EQ(State()->image.pixels, pixels);
  Paint();
  // The origin skips 30 of the 100 columns, so 70 are left and the old right end must be white
  // again.
  EXPECT_EQ(Mismatches(Inside({20, 5, 70, 50}, [](int32_t x, int32_t y) { return Pattern(x + 30, y); }), &where), 0)
      << where;
}

// A page of 480 x 440 in a view of 240 x 220 gives the factor 1/2: 100 x 50 is drawn as 50 x 25.
// Each drawn pixel is exactly one picture pixel, every second one, and no average of neighbours.
TEST_F(ImageElementTest, ClipScalesWithTheView) {
  SetPage(kWidth * 2, kHeight * 2);  // the view shows the page at half size
  SetBytes(MakeBmp(100, 50, 24, {}, Pattern), kImagTypeBmp);
  Construct();
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 50, 25}, [](int32_t x, int32_t y) { return Pattern(x * 2, y * 2); }), &where), 0)
      << where;
}

TEST_F(ImageElementTest, SourceChangeReloadsThePicture) {
  SetBytes(MakeBmp(100, 50, 24, {}, Pattern), kImagTypeBmp);
  Construct();
  EXPECT_EQ(State()->image.width, 100u);
  // Unlike the origin, the picture mask makes this first call drop everything, and the call after
  // the change builds a new state from the new bytes.
  kImagType.methods.propertyChanging(&instance_, &context_, kImagPictureMask, 0);
  EXPECT_EQ(instance_.typeState, nullptr);  // the picture and the type state are gone
  SetBytes(MakeBmp(30, 20, 24, {}, [](uint32_t, uint32_t) { return 0x123456u; }), kImagTypeBmp);
  instance_.chunk = Chunk();
  kImagType.methods.propertyChanged(&instance_, &context_, kImagPictureMask, 0);
  ASSERT_NE(State(), nullptr);
  EXPECT_EQ(State()->image.width, 30u);
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 30, 20}, [](int32_t, int32_t) { return 0x123456u; }), &where), 0) << where;
}

TEST_F(ImageElementTest, ReloadMethodAndScriptTables) {
  const char* names = nullptr;
  const ScriptPropertyEntry* properties = nullptr;
  ASSERT_EQ(kImagType.methods.getProperties(&instance_, &names, &properties), kSuccess);
  const std::vector<std::pair<std::string, uint32_t>> expected = {{"originx", kImagOriginX},
                                                                  {"originy", kImagOriginY},
                                                                  {"imageflags", kImagFlags},
                                                                  {"source", kImagPicture},
                                                                  {"image", kImagPicture}};
  size_t i = 0;
  // The names stand one after another, each with its zero, and an empty name ends the list. Entry
  // i of the property table belongs to name i, so the two must keep the same order.
  for (const char* p = names; *p != 0; p += std::strlen(p) + 1, ++i) {
    ASSERT_LT(i, expected.size());
    EXPECT_EQ(p, expected[i].first);
    EXPECT_EQ(properties[i].property, expected[i].second);
    EXPECT_EQ(properties[i].ownerTag, kTagIMAG);
  }
  EXPECT_EQ(i, expected.size());
  // "source" and "image" store into the same property and differ in the kind of value: a text for
  // the one, data for the other.
  EXPECT_EQ(properties[3].kind, kPropStored | kValText);
  EXPECT_EQ(properties[4].kind, kPropStored | kValData);

  const ScriptMethodEntry* methods = nullptr;
  ASSERT_EQ(kImagType.methods.getMethods(&instance_, &names, &methods), kSuccess);
  EXPECT_STREQ(names, "reload");
  SetBytes(MakeBmp(10, 10, 24, {}, Pattern), kImagTypeBmp);
  Construct();
  // The bytes change behind the element's back; "reload" reads them again.
  SetBytes(MakeBmp(12, 6, 24, {}, Pattern), kImagTypeBmp);
  instance_.chunk = Chunk();
  // The handler must find the new chunk through the instance, so instance_.chunk is refreshed
  // before the call.
  EXPECT_EQ(methods[0].handler(&context_, nullptr, &instance_, nullptr), 0);
  ASSERT_NE(State(), nullptr);
  EXPECT_EQ(State()->image.width, 12u);
  EXPECT_EQ(kImagType.methods.queryPalette(&instance_, &context_, nullptr), kNotImpl);
}

TEST_F(ImageElementTest, JpegBytesSniffedTypedAndRefusedAsBitmap) {
  SetBytes(kSmallJpeg, sizeof kSmallJpeg, kImagTypeSniff);
  Construct();
  EXPECT_EQ(State()->image.kind, kImageKindJpeg);
  EXPECT_EQ(State()->image.width, 16u);
  EXPECT_EQ(State()->image.height, 8u);
  Paint();
  // JPEG loses detail, so the colours are tested against a threshold and not for equality. The
  // picture covers x 20 to 35 and y 5 to 12; (36,5) and (20,13) are the first pixels outside it.
  EXPECT_GT(Pixel(20, 5) >> 16, 0xC0u);    // red at the top
  EXPECT_GT(Pixel(35, 12) & 0xFF, 0xC0u);  // blue at the bottom
  EXPECT_EQ(Pixel(36, 5), kWhite);
  EXPECT_EQ(Pixel(20, 13), kWhite);

  // Type 2 reads the same bytes as a bitmap: no picture and no message.
  kImagType.methods.destruct(&instance_, &context_, Chunk());
  SetBytes(kSmallJpeg, sizeof kSmallJpeg, kImagTypeBmp);
  Construct();
  EXPECT_EQ(State()->image.pixels, nullptr);
  EXPECT_TRUE(Boxes().empty());
  Paint();
  EXPECT_EQ(Pixel(20, 5), kWhite);

  // Bytes of an unknown format leave the element without picture.
  kImagType.methods.destruct(&instance_, &context_, Chunk());
  SetBytes("GIF89a", 6, kImagTypeSniff);
  Construct();
  EXPECT_EQ(State()->image.pixels, nullptr);
  // Neither the refused bitmap nor the unknown format asked for the fallback picture, which
  // belongs to decoder and file errors.
  EXPECT_TRUE(g_resourcesAsked.empty());
}

TEST_F(ImageElementTest, DamagedJpegShowsItsMessageThenTheFallback) {
  std::vector<uint8_t> damaged(kSmallJpeg, kSmallJpeg + 30);  // ends inside the tables
  SetBytes(damaged, kImagTypeJpeg);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sandrel - Fehler|Die Bilddatei ist beschädigt."}));
  // One request and one box: the error is reported once, and the fallback is then loaded like a
  // picture, 4 x 2 in size.
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagFallbackResource}));
  EXPECT_EQ(State()->image.kind, kImageKindBitmap);
  EXPECT_EQ(State()->image.width, 4u);
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 4, 2}, [](int32_t, int32_t) { return 0xFF00FFu; }), &where), 0) << where;
}

TEST_F(ImageElementTest, LinkedFiles) {
  fs::path dir = MakeTempFolder("imag-linked");
  // show.qdk itself is never written. Its name serves to place the linked names, which have no
  // folder, beside it.
  const std::string presentation = (dir / "show.qdk").string();
  context_.fileName =
      static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
  std::vector<uint8_t> bmp = MakeBmp(9, 5, 24, {}, Pattern);
  ASSERT_TRUE(WriteFileBytes(dir / "pic.bmp", bmp));
  ASSERT_TRUE(WriteFileBytes(dir / "pic.jpg", kSmallJpeg));
  // The bytes are a good JPEG, so a refusal can come from the name alone.
  ASSERT_TRUE(WriteFileBytes(dir / "pic.txt", kSmallJpeg));

  SetLinked("pic.bmp");
  Construct();
  EXPECT_EQ(State()->image.width, 9u);
  EXPECT_NE(State()->image.flags & kImageFlagPixelsInHolder, 0u);  // the state owns the file's bytes
  EXPECT_NE(State()->image.holder, nullptr);
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(Inside({20, 5, 9, 5}, Pattern), &where), 0) << where;
  kImagType.methods.destruct(&instance_, &context_, Chunk());

  SetLinked("pic.jpg");
  Construct();
  EXPECT_EQ(State()->image.kind, kImageKindJpeg);
  EXPECT_EQ(State()->image.holder, nullptr);  // the file's bytes are freed after decoding
  kImagType.methods.destruct(&instance_, &context_, Chunk());

  SetLinked("pic.txt");  // an extension of another type
  Construct();
  EXPECT_EQ(State()->image.pixels, nullptr);
  kImagType.methods.destruct(&instance_, &context_, Chunk());
  EXPECT_TRUE(Boxes().empty());

  // A missing file: message 20260 with its name, then the fallback picture.
  SetLinked("fehlt.bmp");
  Construct();
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Sandrel - Fehler|Die verknüpfte Datei fehlt.bmp wurde nicht gefunden."}));
  // The list has a single entry although pic.txt gave no picture either: an unsuitable extension
  // leaves the element empty without message or fallback.
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagFallbackResource}));
  EXPECT_EQ(State()->image.width, 4u);
  EXPECT_NE(State()->image.flags & kImageFlagPixelsInHolder, 0u);
  fs::remove_all(dir);
}

TEST_F(ImageElementTest, PlaceholderOnlyForHostedPresentations) {
  // The chunk has no picture property at all here. The source of the presentation alone decides
  // whether it stays empty or asks for the placeholder.
  Construct();
  EXPECT_EQ(State()->image.pixels, nullptr);
  EXPECT_TRUE(g_resourcesAsked.empty());
  kImagType.methods.destruct(&instance_, &context_, Chunk());
  context_.source = kSourceHosted;
  Construct();
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagPlaceholderResource}));
  EXPECT_EQ(State()->image.width, 4u);
}

TEST_F(ImageElementTest, BitmapLayouts) {
  const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                         0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};
  // Neighbours differ in both directions, and all 8 palette entries occur in each of the 8-bit
  // pictures.
  auto index = [](uint32_t x, uint32_t y) { return (x + 3 * y) % 8; };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // The stride of the loaded picture. For 1, 8, 24 and 32 bits it is that of the file; the
    // 16-bit picture is expected with 13 * 4 = 52, so it has been widened to 32 bits per pixel.
    uint32_t stride;
    std::function<uint32_t(int32_t, int32_t)> colour;
  } cases[] = {
      {"1 bit, 3 pixels wide: a stride of 4",
       MakeBmp(3, 4, 1, {0x102030, 0xF0E0D0}, [](uint32_t x, uint32_t y) { return (x + y) & 1; }), 4,
       [](int32_t x, int32_t y) { return (x + y) & 1 ? 0xF0E0D0u : 0x102030u; }},
      {"8 bits with a palette", MakeBmp(11, 7, 8, palette, index), 12,
       [&](int32_t x, int32_t y) { return palette[index(x, y)]; }},
      {"8 bits, core header: 3-byte palette entries", MakeBmp(11, 7, 8, palette, index, false, 12), 12,
       [&](int32_t x, int32_t y) { return palette[index(x, y)]; }},
      {"24 bits top-down", MakeBmp(13, 9, 24, {}, Pattern, true), 40, Pattern},
      {"32 bits, V5 header", MakeBmp(13, 9, 32, {}, Pattern, false, 124), 52, Pattern},
      {"16 bits 5-6-5 bit fields",
       MakeBmp(
           13, 9, 16, {},
           [](uint32_t x, uint32_t y) { return (x * 19 & 0xF8) << 16 | (y * 27 & 0xFC) << 8 | ((x + y) * 8 & 0xF8); }),
       13 * 4,
       [](int32_t x, int32_t y) {
         // Fills the bits missing in 5-6-5 from the top bits of the same channel: red at x = 8 is
         // 152, 0x98, and becomes 0x98 | 0x04 = 0x9C. The source colours have these bits clear, so
         // packing them loses nothing and the result is exact.
         uint32_t r = x * 19 & 0xF8, g = y * 27 & 0xFC, b = (x + y) * 8 & 0xF8;
         return (r | r >> 5) << 16 | (g | g >> 6) << 8 | (b | b >> 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop shares one instance, so the picture of the case before is released first.
    if (instance_.typeState != nullptr) kImagType.methods.destruct(&instance_, &context_, Chunk());
    SetBytes(c.bytes, kImagTypeSniff);
    Construct();
    ASSERT_NE(State()->image.pixels, nullptr);
    EXPECT_EQ(State()->image.stride, c.stride);
    Paint();
    const uint32_t w = State()->image.width, h = State()->image.height;
    std::string where;
    EXPECT_EQ(Mismatches(Inside({20, 5, static_cast<int32_t>(w), static_cast<int32_t>(h)}, c.colour), &where), 0)
        << where;
  }
}

TEST_F(ImageElementTest, EveryTruncatedBitmapIsRefusedCleanly) {
  std::vector<uint8_t> bmp = MakeBmp(5, 3, 8, {0x112233, 0x445566}, [](uint32_t x, uint32_t) { return x & 1; });
  // The file has 14 + 40 + 8 = 62 bytes before the pixels and three rows of 8, 86 in all. Lengths
  // 0 to 85 are tried. From 83 on just the padding of the last stored row is cut, and even that
  // must be refused.
  for (size_t length = 0; length < bmp.size(); ++length) {
    if (instance_.typeState != nullptr) kImagType.methods.destruct(&instance_, &context_, Chunk());
    SetBytes(bmp.data(), length, kImagTypeBmp);
    Construct();
    EXPECT_EQ(State()->image.pixels, nullptr) << length;
    Paint();
    EXPECT_EQ(Pixel(20, 5), kWhite);
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ImageElementTest, SmoothingIsReadAtEveryPaint) {
  // Two black and two white columns, each drawn 16 wide, so the one edge lies at x = 32.
  // Unsmoothed, row 8 may hold nothing but black and white.
  SetBytes(MakeBmp(4, 4, 24, {}, [](uint32_t x, uint32_t) { return x < 2 ? 0x000000u : 0xFFFFFFu; }), kImagTypeBmp);
  SetDword(kImagFlags, kImageScale);
  instance_.rect = PixelRect{0, 0, 64, 16};
  Construct();
  Paint();
  EXPECT_EQ(State()->image.smoothing, 0u);
  int32_t greys = 0;
  for (int32_t x = 0; x < 64; ++x) greys += Pixel(x, 8) != 0 && Pixel(x, 8) != kWhite ? 1 : 0;
  EXPECT_EQ(greys, 0);
  // Neither a property message nor a new Construct follows, so the new flag can take effect only
  // if paint reads the flags again.
  SetDword(kImagFlags, kImageScale | kImageSmoothing);
  Paint();
  EXPECT_EQ(State()->image.smoothing, 1u);
  for (int32_t x = 0; x < 64; ++x) greys += Pixel(x, 8) != 0 && Pixel(x, 8) != kWhite ? 1 : 0;
  EXPECT_GT(greys, 4);  // the edge is interpolated
}

TEST_F(ImageElementTest, ClippedPaintDrawsOnlyTheClip) {
  SetBytes(MakeBmp(100, 50, 24, {}, Pattern), kImagTypeBmp);
  SetDword(kImagFlags, kImageScale);
  Construct();
  // Paint() would draw with the whole view as clip, so this test clears the pixels and calls the
  // method itself.
  std::fill(pixels_.begin(), pixels_.end(), kWhite);
  ASSERT_EQ(kImagType.methods.paint(&instance_, &context_, Chunk(), &view_, PixelRect{40, 25, 20, 40}), kSuccess);
  std::string where;
  // The clip starts 20,20 into the element, so its first pixel shows picture pixel (10,5): the
  // scale still follows the element and not the clip. Everything around the clip must stay white.
  EXPECT_EQ(
      Mismatches(Inside({40, 25, 20, 40}, [](int32_t x, int32_t y) { return Pattern((x + 20) / 2, (y + 20) / 4); }),
                 &where),
      0)
      << where;
}

TEST_F(ImageElementTest, AnimationStepsFramesStopsAndLoops) {
  SetBytes(MakeBmp(2, 2, 24, {}, [](uint32_t, uint32_t) { return 0x0000FFu; }), kImagTypeBmp);
  Construct();
  // Two further frames, as the control's GIF loader gives them.
  static uint32_t red[4] = {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000};
  static uint32_t green[4] = {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00};
  // The state only borrows these frames, so they have to be taken out again before TearDown
  // destructs the picture.
  ImageFrame frames[2] = {};
  frames[0] = ImageFrame{2, 2, 8, 0, 32, red, nullptr, 0, 70, 0, 0, 0};
  frames[1] = ImageFrame{2, 2, 8, 0, 32, green, nullptr, 0, 80, 0, 0, 0};
  DecodedImage& image = State()->image;
  image.frames = frames;
  image.frameCount = 2;
  image.firstFrameDelay = 60;
  image.flags |= kImageFlagLoop;
  image.loopCount = 2;
  Log().clear();
  ASSERT_EQ(kImagType.methods.afterPresent(&instance_, &context_), kSuccess);
  ASSERT_NE(image.animationTimer, 0u);
  // The low byte of the timer number holds its kind; the bits above it tell timers of the same
  // kind apart.
  EXPECT_EQ(image.animationTimer & 0xFF, kTimerKindAnimation);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_NE(Log()[0].find(" 60"), std::string::npos);
  kImagType.methods.afterPresent(&instance_, &context_);  // already running: no second timer
  EXPECT_EQ(Log().size(), 1u);

  // Adding 0x100 keeps the kind and changes the rest. The call still returns 1, but the frame must
  // not advance.
  EXPECT_EQ(kImagInput.timer(&context_, &instance_, image.animationTimer + 0x100), 1);  // another timer
  EXPECT_EQ(image.currentFrame, 0u);
  // Every frame change redraws the element's rectangle, which the view presents to its window.
  static int32_t redraws = 0;
  redraws = 0;
  ViewPlatform presenting;
  presenting.copyToWindow = [](const ViewSurface*, const PixelRect& r, bool) {
    // Counts only copies of the element's full rectangle; one of another size would be missing
    // from the total.
    if (r.x == 20 && r.y == 5 && r.width == 200 && r.height == 200) ++redraws;
  };
  SetViewPlatform(&presenting);
  view_.dib = &view_;  // a back buffer and a window to present to
  view_.window = &view_;
  std::vector<uint32_t> seen;
  std::vector<uint32_t> colours;
  // Drops the line of the first setTimer, so the counts below cover the ticks alone.
  Log().clear();
  // The limit of 8 makes an animation that does not stop fail the comparison below instead of
  // hanging the test.
  for (int tick = 0; tick < 8 && image.animationTimer != 0; ++tick) {
    EXPECT_EQ(kImagInput.timer(&context_, &instance_, image.animationTimer), 1);
    seen.push_back(image.currentFrame);
    Paint();
    colours.push_back(Pixel(20, 5));
  }
  // 1, 2, back to 0 (loop count 2 -> 1), 1, 2, then the count reaches 0: stopped on the last frame.
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 0, 1, 2, 2}));
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00, 0x00FF00}));
  EXPECT_EQ(image.animationTimer, 0u);
  // The tick that stops the animation redraws as well, though the frame stays the same.
  EXPECT_EQ(redraws, 6);
  // One timer per step that goes on, also when the tick's own redraw is presented on the first frame.
  auto count = [](const char* prefix) {
    return std::count_if(Log().begin(), Log().end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // Each of the 6 ticks kills its timer, and the first 5 set the next one. An extra setTimer would
  // mean two timers running for one element.
  EXPECT_EQ(count("setTimer "), 5);
  EXPECT_EQ(count("killTimer "), 6);
  // Presented again after it ran out: it stays on its last frame, no timer.
  kImagType.methods.afterPresent(&instance_, &context_);
  EXPECT_EQ(image.animationTimer, 0u);
  EXPECT_EQ(count("setTimer "), 5);
  view_.dib = nullptr;
  view_.window = nullptr;
  // The platform is a local of this test, so it must be taken out before the function ends.
  SetViewPlatform(nullptr);
  image.frames = nullptr;  // the frames above live on the stack
  image.frameCount = 0;
}

// mkqdk writes a picture element's properties from its keywords; misplaced or short ones name their line.
TEST(MkqdkPictureTest, KeywordsWriteTheElementsProperties) {
  const std::string description =
      "presentation\npage A\nelement IMAG\n  linkpicture \"fotos/rose.jpg\"\n  imageflags 0x401\n"
      "  origin 12 34\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
  const auto* bytes = block.As<const uint8_t>();
  const uint32_t size = static_cast<uint32_t>(OwnMemSize(block));
  const uint8_t* chunk = nullptr;
  // Looks for the tag at every byte offset instead of walking the file's structure. The bound
  // leaves room for a whole header, and ValidateQdkObject below confirms that the match really
  // starts an object.
  for (uint32_t i = 0; i + kQdkHeaderSize <= size && chunk == nullptr; ++i) {
    if (LoadLe32(bytes + i) == kTagIMAG) chunk = bytes + i;
  }
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(ValidateQdkObject(chunk, size - static_cast<uint32_t>(chunk - bytes)), kSuccess);
  const uint8_t* name = QueryTagParamExists(chunk, kImagPicture);
  ASSERT_NE(name, nullptr);
  // The text starts 4 bytes into the returned data.
  EXPECT_STREQ(reinterpret_cast<const char*>(name + 4), "fotos/rose.jpg");
  // The description gives no type: linkpicture sets the media type along with the name.
  EXPECT_EQ(QueryTagParamDefault(chunk, kImagMediaType, 0), kImagTypeLinked);
  EXPECT_EQ(QueryTagParamDefault(chunk, kImagFlags, 0), 0x401u);
  EXPECT_EQ(QueryTagParamDefault(chunk, kImagOriginX, 0), 12u);
  EXPECT_EQ(QueryTagParamDefault(chunk, kImagOriginY, 0), 34u);

  // The fault is on the fourth line each time: an origin with one number, a picture keyword in an
  // element of another type, and a keyword without its value.
  for (const char* bad :
       {"presentation\npage A\nelement IMAG\n  origin 5\n", "presentation\npage A\nelement UNIV\n  imageflags 0x200\n",
        "presentation\npage A\nelement IMAG\n  picturetype\n"}) {
    error.clear();
    OwnedBlock refused;
    EXPECT_NE(BuildPresentationFromText(bad, "", LoadFile, refused.Address(), &error), kSuccess) << bad;
    // A refused description must leave the output null, so that the caller has nothing to free.
    EXPECT_EQ(refused.Get(), nullptr) << bad;
    EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;
  }
}

#ifndef _WIN32
// Bitmaps as ImageMagick writes them (BMP3 24 bits, V5 32 bits with bit fields, 8-bit palette, 5-6-5
// bit fields, 4-bit palette) are drawn 1:1 exactly as ImageMagick reads them.
TEST_F(ImageElementTest, ImageMagickBitmapsDrawAsImageMagickReadsThem) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  fs::path dir = MakeTempFolder("imag-magick");
  struct Variant {
    const char* name;
    const char* options;
  } variants[] = {
      {"bmp3-24.bmp", "-type truecolor BMP3:"},
      {"v5-32.bmp", "-alpha on -channel A -evaluate set 100% +channel -type truecoloralpha BMP:"},
      {"palette-8.bmp", "-colors 200 -type palette -compress none BMP3:"},
      {"rgb565.bmp", "-define bmp:subtype=RGB565 BMP:"},
      {"palette-4.bmp", "-colors 16 -type palette -compress none BMP3:"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const fs::path file = dir / v.name;
    const fs::path raw = dir / (std::string(v.name) + ".rgb");
    // The options end in a format prefix such as BMP3:, which has to stand directly before the
    // quoted name. The second command reads the finished file back into raw bytes. The comparison
    // is thus with that file and not with the original picture, and colours lost to a small
    // palette or to 5-6-5 do not matter.
    std::string make = "convert rose: " + std::string(v.options) + "'" + file.string() + "' && convert '" +
                       file.string() + "' -depth 8 'rgb:" + raw.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    const std::vector<uint8_t> rgb = ReadFileBytes(raw);
    // The built-in picture is 70 x 46, with 3 bytes per pixel and no padding: 9660 bytes. The
    // index below relies on it.
    ASSERT_EQ(rgb.size(), 70u * 46 * 3);
    if (instance_.typeState != nullptr) kImagType.methods.destruct(&instance_, &context_, Chunk());
    SetBytes(bytes, kImagTypeSniff);
    Construct();
    ASSERT_EQ(State()->image.width, 70u);
    Paint();
    std::string where;
    EXPECT_EQ(Mismatches(Inside({20, 5, 70, 46},
                                [&](int32_t x, int32_t y) {
                                  const uint8_t* p = &rgb[(static_cast<size_t>(y) * 70 + x) * 3];
                                  return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
                                }),
                         &where),
              0)
        << where;
  }
  fs::remove_all(dir);
}
#endif

}  // namespace
