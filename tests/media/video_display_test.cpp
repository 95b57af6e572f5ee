// The display kinds' shared rules: the choice order among overlay, off-screen and GDI surfaces with
// the caller's flags, the format and pitch per depth, source rectangles, and the information text.
#include "media/video_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/stream_source.h"
#include "tests/media/media_test_util.h"

using namespace media;

namespace {

// Drives CreateVideoDisplay and the VideoDisplay base class with no window or driver. A scripted
// factory logs each surface request and refuses the listed ones, so the whole order of attempts
// can be compared, not just the surface that won. The displays it returns are stubs whose lock and
// present do nothing, which leaves the base class's format, rectangle and text code to be checked.
// The choice test also needs a real decoder, because the surface size follows the stream.
class PlainDisplay : public VideoDisplay {
 public:
  int32_t Lock(uint8_t**, ptrdiff_t*, uint32_t*) override { return 0; }
  void Unlock() override {}
  int32_t Present(void*) override { return 0; }
};

// Records every surface asked for; the kinds in `refuse` fail.
class ScriptedFactory : public DisplayFactory {
 public:
  bool directDraw = true, yuy2 = true;
  uint32_t depth = 16;
  // The second number is 256 for YUY2 and otherwise a bit depth, so {3, 256} and {3, 16} are two
  // off-screen requests that can be refused separately.
  std::vector<std::pair<uint32_t, uint32_t>> asked, refuse;  // (type, format or depth)
  bool HasDirectDraw() override { return directDraw; }
  bool HasYuy2Surface() override { return yuy2; }
  int32_t CreateDisplaySurface(uint32_t type, uint32_t fmt, uint32_t w, uint32_t h, const VideoRect& dest,
                               VideoDisplay** out) override {
    // Logged before the refusal check, so that failed attempts appear in the order too.
    asked.emplace_back(type, fmt);
    for (auto& r : refuse)
      if (r == std::make_pair(type, fmt)) return kMediaFail;
    auto* d = new PlainDisplay;
    // Type and width must be set before SetDisplayFormat, which picks the format by type and works
    // out the pitch from the width.
    d->type = type;
    d->width = w;
    d->height = h;
    d->SetDisplayFormat(fmt, nullptr);
    d->SetDestRect(dest);
    *out = d;
    return 0;
  }
  // Shifts only the left edge, by an amount easy to recognise: 1100 becomes 100 if the rectangle
  // was converted once and stays 1100 if it was not.
  void ScreenToClient(VideoRect* r) override { r->left -= 1000; }
  uint32_t ScreenDepth() override { return depth; }
  void* WindowDc() override { return nullptr; }
};

// A decoder over a small interlaced 720 x 576 stream made by ffmpeg (or null without ffmpeg).
struct Decoder {
  std::vector<uint8_t> bytes;
  // Points into `bytes` without owning them, and the source is given this member's address, so
  // both must stay put while the source is in use.
  MemoryMedium m{};
  StreamSource* source = nullptr;
  BitReader* reader = nullptr;
  VideoDecoder* decoder = nullptr;
  // Each failed step returns early and leaves `decoder` null, the one pointer the test checks.
  Decoder() {
    if (!mediatest::HaveTool("ffmpeg")) return;
    std::string path = mediatest::Tmp("display.m2v");
    // The ilme and ildct flags make ffmpeg code the frame as interlaced, which is why the test
    // expects a surface one field high: 576 / 2 = 288.
    if (!mediatest::RunCommand("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -c:v "
                               "mpeg2video -flags +ilme+ildct -f mpeg2video " +
                               path))
      return;
    bytes = tests::ReadFileBytes(path);
    m = {bytes.data(), bytes.size()};
    if (OpenStreamSource(ReadMemoryMedium, &m, 2, &source) != 0) return;
    source->SelectStream({2, 1, kCodingMpegVideo, 0, 0, 0, 0, 0});
    if (CreateBitReader(1 << 16, source, &reader) != 0) return;
    reader->Refill(1 << 16);
    CreateVideoDecoder(reader, &decoder);
  }
  // Undone in reverse order, since the decoder uses the reader and the reader uses the source.
  ~Decoder() {
    DestroyVideoDecoder(decoder);
    DestroyBitReader(reader);
    DestroyStreamSource(source);
  }
};

using Asked = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST(VideoDisplay, ChoiceOrderFollowsFlagsAndFailures) {
  Decoder dec;
  if (!dec.decoder) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* what;
    bool directDraw, yuy2;
    uint32_t flags;
    Asked refuse;
    Asked expectedAsks;
    uint32_t expectedType;
  } cases[] = {
      {"overlay first", true, true, 0, {}, {{2, 256}}, kDisplayOverlay},
      {"off-screen YUY2 next", true, true, 0, {{2, 256}}, {{2, 256}, {3, 256}}, kDisplayOffscreen},
      {"then RGB", true, true, 0, {{2, 256}, {3, 256}}, {{2, 256}, {3, 256}, {3, 16}}, kDisplayOffscreen},
      {"then GDI", true, true, 0, {{2, 256}, {3, 256}, {3, 16}}, {{2, 256}, {3, 256}, {3, 16}, {1, 16}}, kDisplayGdi},
      {"flag 2: no YUY2", true, true, 0x2, {}, {{3, 16}}, kDisplayOffscreen},
      {"no YUY2 in the driver", true, false, 0, {}, {{3, 16}}, kDisplayOffscreen},
      {"flags 1 and 2: GDI", true, true, 0x3, {}, {{1, 16}}, kDisplayGdi},
      {"no DirectDraw: GDI", false, true, 0, {}, {{1, 16}}, kDisplayGdi},
  };
  for (const Case& c : cases) {
    // A new factory for each case, so the log starts empty.
    ScriptedFactory f;
    f.directDraw = c.directDraw;
    f.yuy2 = c.yuy2;
    f.refuse = c.refuse;
    VideoDisplay* d = nullptr;
    ASSERT_EQ(CreateVideoDisplay(dec.decoder, &f, {1100, 50, 640, 480}, c.flags, &d), 0) << c.what;
    EXPECT_EQ(f.asked, c.expectedAsks) << c.what;
    EXPECT_EQ(d->type, c.expectedType) << c.what;
    EXPECT_EQ(d->dest.left, c.expectedType == kDisplayGdi ? 100 : 1100) << c.what;  // client coordinates for GDI
    // An interlaced 720 x 576 stream: a 720 x 288 surface showing the whole field.
    EXPECT_EQ(d->width, 720u);
    EXPECT_EQ(d->height, 288u);
    EXPECT_EQ(d->source.width, 720);
    EXPECT_EQ(d->source.height, 288);
    delete d;
  }
  // Without DirectDraw only GDI at the screen's depth is left, and refusing that exhausts the
  // choices.
  ScriptedFactory none;
  none.directDraw = false;
  none.refuse = {{1, 16}};
  // Starts as a non-null junk value: the factory leaves the pointer alone when it refuses, so the
  // null below must come from CreateVideoDisplay.
  VideoDisplay* d = reinterpret_cast<VideoDisplay*>(1);
  EXPECT_EQ(CreateVideoDisplay(dec.decoder, &none, {0, 0, 1, 1}, 0, &d), kMediaFail);
  EXPECT_EQ(d, nullptr);
  // The code is E_INVALIDARG, cast because the literal does not fit a signed 32-bit integer.
  EXPECT_EQ(CreateVideoDisplay(nullptr, &none, {0, 0, 1, 1}, 0, &d), static_cast<int32_t>(0x80070057u));
}

TEST(VideoDisplay, FormatsRectanglesAndText) {
  PlainDisplay d;
  d.type = kDisplayGdi;
  d.width = 720;
  d.height = 288;
  // The pitch is the width times the bytes per pixel, for example 720 x 3 = 2160 at 24 bits.
  // Depths 15 and 4 are refused.
  const struct {
    uint32_t depth;
    int32_t rc;
    uint32_t format;
    ptrdiff_t pitch;
  } formats[] = {{8, 0, kVideoFormat8, 720},    {16, 0, kVideoFormat16, 1440}, {24, 0, kVideoFormat24, 2160},
                 {32, 0, kVideoFormat32, 2880}, {15, kMediaFail, 0, 0},        {4, kMediaFail, 0, 0}};
  for (const auto& f : formats) {
    // Cleared so that a refused depth cannot pass or fail on the previous row's values.
    d.format = 0;
    d.pitch = 0;
    EXPECT_EQ(d.SetDisplayFormat(f.depth, nullptr), f.rc) << f.depth;
    EXPECT_EQ(d.format, f.format) << f.depth;
    EXPECT_EQ(d.pitch, f.pitch) << f.depth;
  }
  d.type = kDisplayOffscreen;
  EXPECT_EQ(d.SetDisplayFormat(256, nullptr), 0);
  EXPECT_EQ(d.format, static_cast<uint32_t>(kVideoFormatYuy2));
  d.type = kDisplayOverlay;
  EXPECT_EQ(d.SetDisplayFormat(32, nullptr), 0);  // an overlay is always YUY2
  EXPECT_EQ(d.format, static_cast<uint32_t>(kVideoFormatYuy2));
  // Two bytes per pixel, 720 x 2, although 32 was asked for.
  EXPECT_EQ(d.pitch, 1440);

  // Each axis is corrected by itself: a width of 1000 becomes 720 while the height stays 100. A
  // left edge of -1 moves to 0 and keeps its width of 5, but 100 + 720 passes the edge and selects
  // the full width from 0.
  const struct {
    VideoRect in, out;
  } rects[] = {
      {{0, 0, 720, 288}, {0, 0, 720, 288}},   {{10, 8, 100, 50}, {10, 8, 100, 50}},
      {{100, 0, 720, 288}, {0, 0, 720, 288}},  // sticks out: the whole surface
      {{0, 0, 1000, 100}, {0, 0, 720, 100}},  {{-1, 0, 5, 5}, {0, 0, 5, 5}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& r : rects) {
    d.SetSourceRect(r.in);
    EXPECT_EQ(d.source.left, r.out.left);
    EXPECT_EQ(d.source.top, r.out.top);
    EXPECT_EQ(d.source.width, r.out.width) << r.in.left << "," << r.in.width;
    EXPECT_EQ(d.source.height, r.out.height);
  }
  // The last row left an empty source rectangle, and the text prints its size.
  d.SetSourceRect({0, 0, 720, 288});
  d.SetDestRect({5, 6, 360, 144});
  char text[256];
  uint32_t n = d.FormatInfo(text, sizeof text);
  EXPECT_EQ(std::string(text, n),
            "Display Information\r\n\r\ndisplay: overlay   type: YUY2  depth: 16\r\nsrc width: 720  src height: 288  "
            "pitch: 1440\r\ndst width: 360  dst height: 144\r\n");
  // An unknown type prints as "none"; the unknown format falls beyond the cut.
  d.type = 7;
  d.format = 9;
  n = d.FormatInfo(text, 40);  // cut to the buffer
  // The result counts the characters kept, without the terminator: 23 for the heading and its line
  // breaks plus 16 for the display field.
  EXPECT_EQ(n, 39u);
  EXPECT_EQ(std::string(text, n), std::string("Display Information\r\n\r\ndisplay: none   "));
}
