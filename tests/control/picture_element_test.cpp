// The control build's picture element and panorama element over an off-screen view: every format
// sniffed and painted as its decoder gives it (alpha and transparency blended over the page), the
// GIF's frames stepped by the animation timer, decoder errors with the fallback picture, unknown
// kinds, the hosted placeholder; the panorama's picture checks, its painting against the projection,
// the rotation and drag timers, keys, limits, the editing host, property changes and the tables.
#include "control/picture_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "control/control_types.h"
#include "control/image/picture.h"
#include "control/panorama.h"
#include "control/panorama_element.h"
#include "engine/element.h"
#include "engine/image_element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "tests/control/element_chunk_util.h"
#include "tests/control/format_writers.h"
#include "tests/control/image_test_util.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/source_dir.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace control;
using namespace control::image_test;
using namespace tests;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

std::vector<uint8_t> Fixture(const char* name) { return ReadFileBytes(SourceDir() / "tests/control/data" / name); }

// A 24-bit bottom-up BMP of w x h, all one colour (the fallback picture), or of `bits` <= 8 with a
// grey palette.
std::vector<uint8_t> SolidBmp(uint32_t w, uint32_t h, uint32_t bits, uint32_t colour) {
  const uint32_t stride = (w * bits + 31) / 32 * 4;
  const uint32_t entries = bits <= 8 ? 1u << bits : 0;
  const uint32_t offset = 54 + entries * 4;
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe32(b, offset + stride * h);
  PutLe32(b, 0);
  PutLe32(b, offset);
  PutLe32(b, 40);
  PutLe32(b, w);
  PutLe32(b, h);
  PutLe16(b, 1);
  PutLe16(b, bits);
  for (int i = 0; i < 6; ++i) PutLe32(b, 0);
  for (uint32_t i = 0; i < entries; ++i) PutLe32(b, i * 0x010101u * (255 / ((1u << bits) - 1)));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < stride; ++x) {
      if (bits == 24 && x < 3 * w) {
        b.push_back(static_cast<uint8_t>(colour >> (8 * (x % 3))));
      } else {
        b.push_back(0);
      }
    }
  }
  return b;
}

std::vector<uint32_t> g_resourcesAsked;
void* FakeProgramData(uint32_t number) {
  g_resourcesAsked.push_back(number);
  static const std::vector<uint8_t> bytes = SolidBmp(4, 2, 24, 0xFF00FF);
  return CopyDataMem(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
}

// Fixture: a 32-bit view over plain memory, a presentation chunk and one element chunk of `tag`.
class ElementFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 160;
  static constexpr int32_t kHeight = 120;

  void Begin(uint32_t tag, const ElementType& type) {
    type_ = &type;
    InstallFakes();
    ClearFakeStrings();
    SetFakeString(20001, "SANDREL Warnung");
    for (uint32_t n : {20200u, 20211u, 20219u, 20222u, 20260u}) SetFakeString(n, std::to_string(n) + " %s");
    FakePlatform().loadProgramData = FakeProgramData;
    g_resourcesAsked.clear();
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ASSERT_EQ(type.classInit(), kSuccess);
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, kWhite);
    context_.view = &view_;
    context_.window = &view_;  // any non-null window: the fake timers take it
    ASSERT_EQ(CreateQdkObject(kTagAPPL, appl_.Address()), kSuccess);
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageWidth, QdkValue(uint32_t{kWidth})), kSuccess);
    ASSERT_EQ(InsertTagParam(appl_.Address(), kApplPageHeight, QdkValue(uint32_t{kHeight})), kSuccess);
    context_.presentationChunk = appl_.Get();
    ASSERT_EQ(CreateQdkObject(tag, chunk_.Address()), kSuccess);
    instance_.tag = tag;
    instance_.rect = PixelRect{10, 5, 16, 12};
  }

  void TearDown() override {
    if (instance_.typeState != nullptr) {
      type_->methods.destruct(&instance_, &context_, chunk_.Get());
      OwnFreeMem(instance_.typeState);
    }
    OwnFreeMem(context_.fileName);
    type_->classTerm();
    FreeRasterTables();
    RemoveFakes();
  }

  void SetBytes(uint32_t id, const void* bytes, size_t size) {
    element_test::PutChunkBytes(chunk_.Address(), id, bytes, size);
  }
  void SetDword(uint32_t id, uint32_t value) { element_test::PutChunkDword(chunk_.Address(), id, value); }

  void Construct() {
    instance_.chunk = chunk_.Get();
    ASSERT_EQ(type_->methods.construct(&instance_, &context_, chunk_.Get(), 0), kSuccess);
  }
  void Destruct() {
    type_->methods.destruct(&instance_, &context_, chunk_.Get());
    OwnFreeMem(instance_.typeState);
    instance_.typeState = nullptr;
  }
  void Paint(const PixelRect* clip = nullptr) {
    std::fill(pixels_.begin(), pixels_.end(), kWhite);
    ASSERT_EQ(type_->methods.paint(&instance_, &context_, chunk_.Get(), &view_, clip ? *clip : view_.rect), kSuccess);
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }
  bool AllWhite() const {
    for (uint32_t p : pixels_) {
      if ((p & 0xFFFFFF) != kWhite) return false;
    }
    return true;
  }

  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& line : Log()) {
      if (line.rfind("box ", 0) == 0) boxes.push_back(line.substr(4, line.rfind('|') - 4));
    }
    return boxes;
  }
  std::vector<std::string> TimerCalls() const {
    std::vector<std::string> calls;
    for (const std::string& line : Log()) {
      if (line.find("Timer ") != std::string::npos) calls.push_back(line);
    }
    return calls;
  }

  const ElementType* type_ = nullptr;
  std::vector<uint32_t> pixels_;
  ViewSurface view_;
  PresentationContext context_;
  ElementInstance instance_;
  OwnedBlock chunk_;
  OwnedBlock appl_;
};

// --- The picture element -------------------------------------------------------------------------------

class ControlPictureTest : public ElementFixture {
 protected:
  void SetUp() override { Begin(kTagIMAG, ControlImagType()); }
  void SetPicture(const std::vector<uint8_t>& bytes, uint32_t kind) {
    SetBytes(kImagPicture, bytes.data(), bytes.size());
    SetDword(kImagMediaType, kind);
  }
  ImagState* State() { return static_cast<ImagState*>(instance_.typeState); }

  // Mismatches of the element's pixels against the picture's RGBA (frame `frame`) drawn over white:
  // exact where opaque or transparent, within 2 levels where partly transparent.
  int Mismatches(const Rgba& want, std::string* where) const {
    int bad = 0;
    for (uint32_t y = 0; y < want.height; ++y) {
      for (uint32_t x = 0; x < want.width; ++x) {
        const uint8_t* p = &want.bytes[(size_t{y} * want.width + x) * 4];
        const uint32_t got =
            Pixel(instance_.rect.x + static_cast<int32_t>(x), instance_.rect.y + static_cast<int32_t>(y));
        for (int c = 0; c < 3; ++c) {
          const int expected = (p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255;
          const int have = static_cast<int>(got >> (16 - 8 * c) & 0xFF);
          if (std::abs(have - expected) > (p[3] == 0 || p[3] == 255 ? 0 : 2)) {
            if (bad++ == 0) *where = std::to_string(x) + "," + std::to_string(y);
            break;
          }
        }
      }
    }
    return bad;
  }
};

TEST_F(ControlPictureTest, EveryFormatIsSniffedAndPaintedAsDecoded) {
  SetDword(kImagFlags, kImageScale);
  for (const char* name : {"rgba_adam7.png", "rgb_lzw.tif", "rgb_rle.tga", "anim.gif"}) {
    const std::vector<uint8_t> file = Fixture(name);
    ASSERT_FALSE(file.empty()) << name;
    SetPicture(file, kPictureSourceSniff);
    Construct();
    DecodedImage direct{};
    ASSERT_EQ(DecodePicture(SniffPictureKind(file.data(), file.size()), file.data(), file.size(), &direct), 0u) << name;
    ASSERT_EQ(State()->image.width, 16u) << name;
    const Rgba want = ToRgba(direct);
    FreeDecodedImage(&direct);
    Paint();
    std::string where;
    EXPECT_EQ(Mismatches(want, &where), 0) << name << " first at " << where;
    Destruct();
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ControlPictureTest, AnOptimisedGifEndsOnItsLastFrame) {
  // gifsicle's frames: sub-rectangles with a transparent index over the previous frame, looping 3 times.
  const std::vector<uint8_t> file = Fixture("anim.gif");
  SetPicture(file, kPictureSourceSniff);
  SetDword(kImagFlags, kImageClip);
  Construct();
  DecodedImage direct{};
  ASSERT_EQ(DecodePicture(kImageKindGif, file.data(), file.size(), &direct), 0u);
  ASSERT_EQ(direct.frameCount, 2u);
  ControlImagType().methods.afterPresent(&instance_, &context_);
  int ticks = 0;
  for (; State()->image.animationTimer != 0 && ticks < 100; ++ticks) {
    const uint32_t frame = State()->image.currentFrame;
    Paint();
    std::string where;
    EXPECT_EQ(Mismatches(ToRgba(direct, frame), &where), 0) << "frame " << frame << " first at " << where;
    ControlImagInput().timer(&context_, &instance_, State()->image.animationTimer);
  }
  EXPECT_EQ(ticks, 9);  // three rounds of three frames: eight steps, and the ninth tick stops on the last one
  EXPECT_EQ(State()->image.currentFrame, 2u);
  // Presented again (the control repaints its page): the animation that ran out stays on its last frame.
  ControlImagType().methods.afterPresent(&instance_, &context_);
  EXPECT_EQ(State()->image.animationTimer, 0u);
  Paint();
  std::string where;
  EXPECT_EQ(Mismatches(ToRgba(direct, 2), &where), 0) << where;
  FreeDecodedImage(&direct);
}

TEST_F(ControlPictureTest, RightToLeftRowsAreTurnedRound) {
  // A 3 x 1 TGA stored right to left (descriptor bit 4): red, green, blue from the right.
  std::vector<uint8_t> tga = TgaHeader(2, 3, 1, 24, 0x10);
  tga.insert(tga.end(), {0, 0, 255, 0, 255, 0, 255, 0, 0});
  SetPicture(tga, 4);
  SetDword(kImagFlags, kImageClip);
  Construct();
  Paint();
  EXPECT_EQ(Pixel(10, 5), 0x0000FFu);
  EXPECT_EQ(Pixel(11, 5), 0x00FF00u);
  EXPECT_EQ(Pixel(12, 5), 0xFF0000u);
}

TEST_F(ControlPictureTest, GifFramesFollowTheirDelays) {
  // Three 2 x 1 images: red, then green with delay 30, then blue with delay 50; the first has delay 10.
  const std::vector<uint8_t> table = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  std::vector<GifImage> images(3);
  const uint32_t delays[3] = {10, 30, 50};
  for (uint8_t i = 0; i < 3; ++i) {
    images[i].width = 2, images[i].height = 1, images[i].pixels = {i, i};
    images[i].disposal = 1, images[i].delay = delays[i], images[i].minCodeSize = 2;
  }
  SetPicture(MakeGif(2, 1, table, 0, images, 0), kPictureSourceSniff);
  SetDword(kImagFlags, kImageClip);
  Construct();
  ASSERT_EQ(State()->image.frameCount, 2u);
  Log().clear();
  ASSERT_EQ(ControlImagType().methods.afterPresent(&instance_, &context_), kSuccess);
  DecodedImage& image = State()->image;
  ASSERT_NE(image.animationTimer, 0u);
  std::vector<uint32_t> colours;
  for (int tick = 0; tick < 4; ++tick) {
    Paint();
    colours.push_back(Pixel(10, 5));
    ControlImagInput().timer(&context_, &instance_, image.animationTimer);
  }
  // Looping for ever: red, green, blue, red; each timer started with the delay of the frame shown.
  EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000}));
  std::vector<std::string> starts;
  for (const std::string& call : TimerCalls()) {
    if (call.rfind("setTimer", 0) == 0) starts.push_back(call.substr(call.rfind(' ') + 1));
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"100", "300", "500", "100", "300"}));
}

TEST_F(ControlPictureTest, DecoderErrorsShowTheirMessageAndTheFallback) {
  std::vector<uint8_t> png = Fixture("rgba_adam7.png");
  png.resize(20);  // cut inside IHDR: nothing to show
  SetPicture(png, kPictureSourceSniff);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20211 %s"}));
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagFallbackResource}));
  Paint();
  EXPECT_EQ(Pixel(10, 5), 0xFF00FFu);
  Destruct();

  // GIF given as the kind but other bytes: the GIF decoder's own message.
  Log().clear();
  SetPicture(Fixture("rgb_rle.tga"), 6);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20219 %s"}));
}

TEST_F(ControlPictureTest, UnknownKindsShow20200WithoutPicture) {
  SetPicture(Fixture("rgb_rle.tga"), 9);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20200 %s"}));
  EXPECT_EQ(State()->image.pixels, nullptr);
  EXPECT_TRUE(g_resourcesAsked.empty());
  Destruct();

  // A linked file whose extension names no picture format.
  fs::path dir = MakeTempFolder("control-pictures");
  const std::string presentation = (dir / "show.qdk").string();
  context_.fileName =
      static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
  ASSERT_TRUE(WriteFileBytes(dir / "bild.pcd", Fixture("rgb_rle.tga")));
  ASSERT_TRUE(WriteFileBytes(dir / "bild.tga", Fixture("rgb_rle.tga")));
  Log().clear();
  const std::string pcd = "bild.pcd";
  SetBytes(kImagPicture, pcd.c_str(), pcd.size() + 1);
  SetDword(kImagMediaType, kPictureSourceLinked);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20200 %s"}));
  Destruct();
  // A linked TGA by its extension; a missing file shows 20260 with its name, then the fallback.
  Log().clear();
  const std::string tga = "bild.tga";
  SetBytes(kImagPicture, tga.c_str(), tga.size() + 1);
  Construct();
  EXPECT_EQ(State()->image.kind, kImageKindTga);
  EXPECT_TRUE(Boxes().empty());
  Destruct();
  const std::string missing = "fehlt.png";
  SetBytes(kImagPicture, missing.c_str(), missing.size() + 1);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20260 fehlt.png"}));
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagFallbackResource}));
  fs::remove_all(dir);
}

TEST_F(ControlPictureTest, HostedPresentationsShowThePlaceholder) {
  Construct();
  EXPECT_EQ(State()->image.pixels, nullptr);
  Destruct();
  context_.source = kSourceHosted;
  Construct();
  EXPECT_EQ(g_resourcesAsked, (std::vector<uint32_t>{kImagPlaceholderResource}));
  EXPECT_EQ(State()->image.width, 4u);
}

// --- The panorama element ------------------------------------------------------------------------------

// An equirectangular 24-bit TGA of w x h (top-down) with a pattern that varies along both axes.
std::vector<uint8_t> PanoramaTga(uint32_t w, uint32_t h) {
  std::vector<uint8_t> t = TgaHeader(2, w, h, 24, 0x20);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x)
      t.insert(t.end(), {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x ^ y) * 8)});
  }
  return t;
}

class PanoramaElementTest : public ElementFixture {
 protected:
  void SetUp() override {
    Begin(kTagPANO, PanoramaElementType());
    instance_.rect = PixelRect{20, 10, 100, 80};
    instance_.sequence = 0;
  }
  void SetPicture(const std::vector<uint8_t>& bytes, uint32_t kind = 0) {
    SetBytes(17, bytes.data(), bytes.size());
    SetDword(16, kind);
  }
  PanoramaState* State() { return static_cast<PanoramaState*>(instance_.typeState); }
  int32_t Input(int32_t (*handler)(PresentationContext*, ElementInstance*, int32_t, int32_t), int32_t x, int32_t y) {
    return handler(&context_, &instance_, x, y);
  }
  int32_t Input(int32_t (*handler)(PresentationContext*, ElementInstance*, int32_t, int32_t, uintptr_t), int32_t x,
                int32_t y) {
    return handler(&context_, &instance_, x, y, 0);
  }
  int32_t Key(uintptr_t key, bool character = false) {
    context_.lastKey = key;
    const InputInterface& in = PanoramaInput();
    return (character ? in.character : in.keyDown)(&context_, &instance_, key, 0);
  }
};

TEST_F(PanoramaElementTest, PaintsTheProjectionOfItsPicture) {
  const std::vector<uint8_t> tga = PanoramaTga(360, 180);
  SetPicture(tga);
  SetDword(12, static_cast<uint32_t>(-30));
  SetDword(13, 10);
  SetDword(14, 90);
  SetDword(11, kPanoramaSmooth);
  Construct();
  ASSERT_NE(State()->picture.image.pixels, nullptr);
  EXPECT_EQ(State()->yaw, -30.0f);
  EXPECT_EQ(State()->zoom, 90.0f);
  // Painted through a clip: the projection itself over the same surface, inside the clip only.
  const PixelRect clip{30, 20, 50, 40};
  Paint(&clip);
  DecodedImage picture{};
  ASSERT_EQ(DecodePicture(kImageKindTga, tga.data(), tga.size(), &picture), 0u);
  std::vector<uint32_t> want(pixels_.size(), kWhite);
  PixelSurface surface = MakePixelSurface(reinterpret_cast<uint8_t*>(want.data()), kWidth, kHeight, 32);
  const RasterRect element{20, 10, 100, 80}, drawing{30, 20, 50, 40};
  ASSERT_EQ(RenderPanorama(PanoramaView{-30, 10, 90, kPanoramaSmooth}, &picture, &surface, element, drawing, kWidth),
            kSuccess);
  FreeDecodedImage(&picture);
  int bad = 0;
  for (size_t i = 0; i < want.size(); ++i) bad += (want[i] & 0xFFFFFF) != (pixels_[i] & 0xFFFFFF);
  EXPECT_EQ(bad, 0);
  EXPECT_NE(Pixel(30, 20), kWhite);
  EXPECT_EQ(Pixel(29, 20), kWhite);
}

TEST_F(PanoramaElementTest, PicturesBelowEightBitsAndUnknownKindsAreRefused) {
  SetPicture(SolidBmp(8, 4, 4, 0));
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20222 %s"}));
  Paint();
  EXPECT_TRUE(AllWhite());
  Destruct();
  Log().clear();
  SetPicture(PanoramaTga(8, 4), 7);
  Construct();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SANDREL Warnung|20200 %s"}));
  Destruct();
  // "GIF8" bytes with kind 0 are read as GIF; an 8-bit BMP embedded in the chunk is kept as a copy.
  Log().clear();
  SetPicture(Fixture("anim.gif"));
  Construct();
  EXPECT_EQ(State()->picture.image.kind, kImageKindGif);
  Destruct();
  SetPicture(SolidBmp(8, 4, 8, 0));
  Construct();
  EXPECT_EQ(State()->picture.image.kind, kImageKindBitmap);
  EXPECT_NE(State()->picture.image.holder, nullptr);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(PanoramaElementTest, RotationStopsAfterAFullTurnUnlessKeptTurning) {
  SetPicture(PanoramaTga(16, 8));
  SetDword(11, kPanoAutoStart);
  Construct();
  Log().clear();
  PanoramaElementType().methods.afterPresent(&instance_, &context_);
  ASSERT_NE(State()->rotationTimer, 0u);
  EXPECT_EQ(State()->rotationTimer & 0xFF, kPanoRotationTimerKind);
  EXPECT_EQ(TimerCalls().size(), 1u);
  EXPECT_NE(TimerCalls()[0].find(" 40"), std::string::npos);
  int ticks = 0;
  while (State()->rotationTimer != 0 && ticks < 1000) {
    EXPECT_EQ(PanoramaInput().timer(&context_, &instance_, State()->rotationTimer), 1);
    ++ticks;
  }
  EXPECT_EQ(ticks, 180);  // 2 degrees a tick from 0: 7.2 s
  EXPECT_NE(State()->stateFlags & kPanoTurnCompleted, 0u);
  // A later presentation does not turn again; "start" does.
  PanoramaElementType().methods.afterPresent(&instance_, &context_);
  EXPECT_EQ(State()->rotationTimer, 0u);
  const char* names = nullptr;
  const ScriptMethodEntry* methods = nullptr;
  PanoramaElementType().methods.getMethods(&instance_, &names, &methods);
  EXPECT_EQ(std::string(names), "start");
  methods[0].handler(&context_, nullptr, &instance_, nullptr);
  EXPECT_NE(State()->rotationTimer, 0u);
  methods[1].handler(&context_, nullptr, &instance_, nullptr);  // stop
  EXPECT_EQ(State()->rotationTimer, 0u);

  // With kPanoKeepTurning and speed 50 the yaw grows past 360; a held mouse pauses the rotation.
  SetDword(11, kPanoKeepTurning);
  SetDword(18, 50);
  PanoramaElementType().methods.propertyChanged(&instance_, &context_, 1u << 11, 0);
  State()->yaw = 358;
  methods[0].handler(&context_, nullptr, &instance_, nullptr);
  PanoramaInput().timer(&context_, &instance_, State()->rotationTimer);
  EXPECT_FLOAT_EQ(State()->yaw, 363);
  instance_.flags |= kElemCaptured;
  PanoramaInput().timer(&context_, &instance_, State()->rotationTimer);
  EXPECT_FLOAT_EQ(State()->yaw, 363);
  instance_.flags &= ~kElemCaptured;
}

TEST_F(PanoramaElementTest, DraggingTurnsLikeAJoystick) {
  SetPicture(PanoramaTga(16, 8));
  Construct();
  // Without the drag flag the timer runs but the view stays.
  Input(PanoramaInput().leftDown, 50, 50);
  ASSERT_NE(State()->dragTimer, 0u);
  EXPECT_EQ(State()->dragTimer & 0xFF, kPanoDragTimerKind);
  EXPECT_NE(instance_.flags & kElemCaptured, 0u);
  Input(PanoramaInput().mouseMove, 110, 20);
  PanoramaInput().timer(&context_, &instance_, State()->dragTimer);
  EXPECT_EQ(State()->yaw, 0.0f);
  Input(PanoramaInput().leftUp, 110, 20);
  EXPECT_EQ(State()->dragTimer, 0u);
  EXPECT_EQ(instance_.flags & kElemCaptured, 0u);

  SetDword(11, kPanoDrag | kPanoLimits);
  PanoramaElementType().methods.propertyChanged(&instance_, &context_, 1u << 11, 0);
  Input(PanoramaInput().leftDown, 50, 50);
  Input(PanoramaInput().mouseMove, 110, 20);  // 60 right, 30 up: 2 and 1 degrees a tick
  for (int i = 0; i < 3; ++i) PanoramaInput().timer(&context_, &instance_, State()->dragTimer);
  EXPECT_FLOAT_EQ(State()->yaw, 6);
  EXPECT_FLOAT_EQ(State()->pitch, 3);
  State()->pitch = 89.5f;  // the limit keeps the pitch where it would pass 90
  PanoramaInput().timer(&context_, &instance_, State()->dragTimer);
  EXPECT_FLOAT_EQ(State()->pitch, 89.5f);

  // The element goes while the button is held: its timers stop and the mouse is released.
  Log().clear();
  Destruct();
  EXPECT_EQ(instance_.flags & kElemCaptured, 0u);
  ASSERT_EQ(TimerCalls().size(), 1u);
  EXPECT_EQ(TimerCalls()[0].rfind("killTimer", 0), 0u);
}

TEST_F(PanoramaElementTest, KeysTurnAndZoomWithinTheLimits) {
  SetPicture(PanoramaTga(16, 8));
  SetDword(13, 90);
  SetDword(14, 32);
  Construct();
  EXPECT_EQ(Key(0x26), 1);  // without the keys flag: nothing
  EXPECT_EQ(State()->pitch, 90.0f);
  SetDword(11, kPanoKeys);
  PanoramaElementType().methods.propertyChanged(&instance_, &context_, 1u << 11, 0);
  Key(0x26);
  EXPECT_EQ(State()->pitch, 91.0f);
  Key(0x27);
  EXPECT_EQ(State()->yaw, 1.0f);
  Key('+', true);
  EXPECT_EQ(State()->zoom, 28.0f);
  SetDword(11, kPanoKeys | kPanoLimits);
  SetDword(13, 90);
  SetDword(14, 32);
  PanoramaElementType().methods.propertyChanged(&instance_, &context_, 1u << 11 | 1u << 13 | 1u << 14, 0);
  Key(0x26);
  EXPECT_EQ(State()->pitch, 90.0f);
  Key(0x28);
  EXPECT_EQ(State()->pitch, 89.0f);
  Key('+', true);
  EXPECT_EQ(State()->zoom, 32.0f);
  Key('-', true);
  EXPECT_EQ(State()->zoom, 36.0f);
  // In an editing host neither keys nor the mouse turn the view.
  context_.source = kSourceHosted;
  Key(0x27);
  Input(PanoramaInput().leftDown, 1, 1);
  EXPECT_EQ(State()->yaw, 1.0f);
  EXPECT_EQ(State()->dragTimer, 0u);
}

TEST_F(PanoramaElementTest, ANewPictureRebuildsTheElement) {
  SetPicture(PanoramaTga(16, 8));
  Construct();
  EXPECT_EQ(PanoramaElementType().methods.propertyChanging(&instance_, nullptr, 1u << 17, 0), kInvalidArg);
  ASSERT_EQ(PanoramaElementType().methods.propertyChanging(&instance_, &context_, 0, 1u << 17), kSuccess);
  EXPECT_EQ(instance_.typeState, nullptr);
  SetPicture(PanoramaTga(32, 16));
  ASSERT_EQ(PanoramaElementType().methods.propertyChanged(&instance_, &context_, 1u << 17, 0), kSuccess);
  EXPECT_EQ(State()->picture.image.width, 32u);
}

TEST(ControlTablesWithPicturesTest, TheControlBuildHoldsBothTypes) {
  const ElementTables& tables = ControlElementTables();
  EXPECT_EQ(FindClassTable(kTagIMAG, tables.elementTypeTable), &ControlImagType());
  EXPECT_EQ(FindClassTable(kTagPANO, tables.elementTypeTable), &PanoramaElementType());
  EXPECT_EQ(FindClassTable(kTagPANO, tables.elementMethodsTable), &PanoramaElementType().methods);
  EXPECT_EQ(FindClassTable(kTagPANO, tables.inputInterfaceTable), &PanoramaInput());
  EXPECT_EQ(FindClassTable(kTagIMAG, tables.inputInterfaceTable), &ControlImagInput());
}

}  // namespace
