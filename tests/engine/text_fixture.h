// The fixtures of the TEXT element tests: an off-screen view of 320 x 120 pixels at page scale 1, a
// TEXT chunk with texts and fonts set per test, Debian's DejaVu fonts (skipped when missing), and for
// the editing tests a platform that records the caret.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

namespace tests {

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;

#ifdef _WIN32
// The trailing separator is needed because SetUp appends the font's file name directly. Z: is the
// drive under which Wine shows the host's root folder, so both branches name the same place.
inline const char kDejaVuFolder[] = "Z:\\usr\\share\\fonts\\truetype\\dejavu\\";
#else
inline const char kDejaVuFolder[] = "/usr/share/fonts/truetype/dejavu/";
#endif

class DejaVuLister final : public FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    // sizeof counts the terminating zero, which the copy below needs too: the 33 characters of the
    // Linux path take a buffer of 34 bytes, and one of 33 is refused.
    if (sizeof(kDejaVuFolder) > size) return false;
    std::memcpy(buffer, kDejaVuFolder, sizeof(kDejaVuFolder));
    return true;
  }
  // Reporting no system folder leaves the DejaVu folder as the one this lister names.
  bool SystemFontFolder(char*, uint32_t) const override { return false; }
  void ForEachFontFile(const char* folder, FileCallback callback, void* user) const override {
    SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
};

class TextElementTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 320;
  static constexpr int32_t kHeight = 120;

  // The set-up order is undone backwards by TearDown. googletest runs TearDown also after a skip
  // or a failed assertion here, so it can run when only part of this has happened.
  void SetUp() override {
    if (!std::filesystem::exists(std::string(kDejaVuFolder) + "DejaVuSans.ttf")) {
      GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ASSERT_EQ(InitFonts(&lister_), kSuccess);
    ASSERT_EQ(kTextType.classInit(), kSuccess);
    // White is the colour that InkBounds takes for no ink.
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, 0x00FFFFFFu);
    context_.view = &view_;
    ASSERT_EQ(CreateQdkObject(kTagTEXT, chunk_.Address()), kSuccess);
    instance_.tag = kTagTEXT;
    instance_.rect = PixelRect{10, 10, 300, 100};
    // Page 640 x 480 against a view of 320 x 120 would scale; keep the scales 1.
    ASSERT_EQ(CreateQdkObject(kTagAPPL, appl_.Address()), kSuccess);
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageWidth, QdkValue(uint32_t{kWidth})), kSuccess);
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageWidth + 1, QdkValue(uint32_t{kHeight})), kSuccess);
    // Read after the insertions: they take the block's address and may replace the block.
    context_.presentationChunk = appl_.Get();
  }

  void TearDown() override {
    // Without a state there is nothing to destruct. Otherwise destruct comes first, as it still
    // works on the state freed after it.
    if (instance_.typeState != nullptr) {
      kTextType.methods.destruct(&instance_, &context_, Chunk());
      OwnFreeMem(instance_.typeState);
    }
    if (kTextType.classTerm != nullptr) kTextType.classTerm();
    TermFonts();
    FreeRasterTables();
  }

  QdkObject* Chunk() { return chunk_.Get(); }

  // Starts from the texts already in the chunk, so calls for different slots add up: slot 0 and
  // then slot 1 leaves both set.
  void SetText(uint32_t slot, const char* text) {
    const uint8_t* existing = QueryTagParamExists(Chunk(), kTextTexts);
    // The stored parameter begins with its length as four little-endian bytes; the data follows.
    OwnedBlock texts(existing != nullptr ? MakeQdkData(existing + 4, LoadLe32(existing)) : CreateEmptyDesc());
    OwnedBlock value(MakeQdkText(text));
    ASSERT_EQ(InsertDescParam(texts.Address(), slot, QdkValue(static_cast<const void*>(value)), kDescTexts), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextTexts, QdkValue(static_cast<const void*>(texts))), kSuccess);
  }

  // Builds the font from an empty descriptor, so each call replaces size and face together.
  void SetFont(uint32_t points, const char* face) {
    OwnedBlock font(CreateEmptyDesc());
    ASSERT_EQ(InsertDescParam(font.Address(), 0, QdkValue(points), kDescFont), kSuccess);
    OwnedBlock name(MakeQdkText(face));
    ASSERT_EQ(InsertDescParam(font.Address(), 1, QdkValue(static_cast<const void*>(name)), kDescFont), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextFont, QdkValue(static_cast<const void*>(font))), kSuccess);
  }

  // Call after SetText and SetFont, since the instance takes the chunk's current pointer here. A
  // failed assertion leaves only this helper, and the calling test runs on.
  void ConstructAndPaint() {
    instance_.chunk = Chunk();
    ASSERT_EQ(kTextType.methods.construct(&instance_, &context_, Chunk(), 0), kSuccess);
    ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  }

  // Rows follow each other without padding: (5, 2) is index 2 * 320 + 5 = 645. Coordinates are not
  // checked. The mask drops the top byte so that colours compare as 24 bits.
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }

  // Ink bounds (pixels not white); false when there is none.
  bool InkBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    *left = kWidth, *top = kHeight, *right = -1, *bottom = -1;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (Pixel(x, y) == 0xFFFFFF) continue;
        *left = std::min(*left, x), *top = std::min(*top, y), *right = std::max(*right, x),
        *bottom = std::max(*bottom, y);
      }
    }
    // The bounds are inclusive: a single ink pixel at (12, 30) gives 12, 30, 12, 30. Without ink,
    // right keeps its starting value of -1.
    return *right >= 0;
  }

  int32_t CountPixels(bool (*test)(uint32_t)) const {
    int32_t count = 0;
    for (uint32_t p : pixels_) count += test(p & 0xFFFFFF) ? 1 : 0;
    return count;
  }

  DejaVuLister lister_;
  std::vector<uint32_t> pixels_;
  ViewSurface view_;
  PresentationContext context_;
  ElementInstance instance_;
  OwnedBlock chunk_;
  OwnedBlock appl_;
};

inline uint32_t g_windowText = 0x123456;
// Holds the number of calls and the last caret only; each call overwrites the position before it.
struct CaretCall {
  int calls = 0;
  int32_t x = 0, y = 0, height = 0;
};
inline CaretCall g_caret;

class TextEditTest : public TextElementTest {
 protected:
  void SetUp() override {
    TextElementTest::SetUp();
    // A skip in the base returns only from the base's SetUp, so it has to be asked for here.
    if (IsSkipped()) return;
    platform_.windowTextColor = [] { return g_windowText; };
    platform_.showCaret = [](void*, int32_t x, int32_t y, int32_t height) {
      ++g_caret.calls;
      g_caret.x = x, g_caret.y = y, g_caret.height = height;
    };
    SetEnginePlatform(&platform_);
    g_caret = CaretCall{};
  }
  void TearDown() override {
    // The element is destructed while the platform is still installed; the pointer is then
    // withdrawn before platform_ is destroyed with the fixture.
    TextElementTest::TearDown();
    SetEnginePlatform(nullptr);
  }
  // Keeps the low 32 bits of the property's value and reads them as signed, so 0xFFFFFFFF comes
  // back as -1. EXPECT is used because ASSERT needs a function returning void.
  int32_t ForeColor() {
    uintptr_t value = 0;
    EXPECT_EQ(kTextProperties[0].getter(&context_, &instance_, &value), 0);
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  TextState* State() { return static_cast<TextState*>(instance_.typeState); }
  EnginePlatform platform_;
};

}  // namespace tests
