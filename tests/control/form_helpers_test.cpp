// The form controls' portable helpers: line sorting against Python's sort of signed bytes, the
// Windows-1252 case mapping of typed characters against Python's cp1252 codec, line extraction, the window object's
// style translation bit by bit, the nearest character boundary with synthetic advances, and the scroll bar's geometry
// and tracking steps (no division by zero on empty lists or zero line heights).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "control/form_control.h"
#include "control/form_edit.h"
#include "control/form_scroll_bar.h"
#include "control/form_window_object.h"
#include "tests/support/files.h"

using namespace control;

namespace {

#ifndef _WIN32
// Runs python3 with `program`, the input on its stdin; its stdout.
std::string Python(const std::string& program, const std::string& input) {
  // One unique base name gives the script, input and output files of a run, so parallel runs do
  // not share files.
  const std::string base = tests::UniqueTempPath("sandrel-form-py").string();
  const std::string script = base + ".py", in = base + ".in", out = base + ".out";
  tests::WriteFileBytes(script, std::vector<uint8_t>(program.begin(), program.end()));
  tests::WriteFileBytes(in, std::vector<uint8_t>(input.begin(), input.end()));
  const std::string command = "python3 " + script + " < " + in + " > " + out;
  // A failed run gives a text that cannot equal a real result, so the calling test fails instead
  // of passing without a comparison.
  if (std::system(command.c_str()) != 0) return "<python failed>";
  const std::vector<uint8_t> bytes = tests::ReadFileBytes(out);
  for (const std::string& file : {script, in, out}) std::remove(file.c_str());
  return std::string(bytes.begin(), bytes.end());
}

TEST(FormHelpers, SortTextLinesMatchesPythonsSignedByteSort) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The bytes lie on both sides of 0x80, where signed and unsigned order differ. Carriage return,
  // line feed and zero are left out, as they separate the lines and the texts.
  const char alphabet[] = {'a', 'b', 'B', 'z', '0', '~', ' ', '\x7f', '\x80', '\xe4', '\xff', '\xc4'};
  // Twenty texts at once, separated by a zero byte, sorted by one Python run.
  std::string all, sortedAll;
  for (int round = 0; round < 20; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < lines; ++i) {
      if (i > 0) text += "\r\n";
      // Lengths of 0 to 4 from a small alphabet make empty lines, duplicates and common prefixes
      // likely.
      const int length = static_cast<int>(random() % 5);
      for (int k = 0; k < length; ++k) text += alphabet[random() % sizeof alphabet];
    }
    std::string sorted = text;
    // The size includes the closing zero, which SortTextLines insists on; std::string guarantees
    // it behind its characters.
    ASSERT_EQ(SortTextLines(sorted.data(), static_cast<uint32_t>(sorted.size() + 1)), base::kSuccess);
    all += (round > 0 ? std::string(1, '\0') : "") + text;
    sortedAll += (round > 0 ? std::string(1, '\0') : "") + sorted;
  }
  // The key turns each byte into its signed value: 0xE4 is 228 - 256 = -28 and so sorts before 'a'
  // at 97. Python compares the lists item by item and puts a prefix first.
  const std::string expected = Python(
      "import sys\n"
      "def sort(text):\n"
      "    lines = text.split(b'\\r\\n')\n"
      "    lines.sort(key=lambda s: [b - 256 if b > 127 else b for b in s])\n"
      "    return b'\\r\\n'.join(lines)\n"
      "sys.stdout.buffer.write(b'\\0'.join(sort(t) for t in sys.stdin.buffer.read().split(b'\\0')))\n",
      all);
  EXPECT_EQ(sortedAll, expected);
}

TEST(FormHelpers, CaseTableMatchesPythonsCp1252) {
  // A byte maps to itself wherever the codec has no single-byte answer. The capital of 0xDF is
  // "SS", two bytes, so it stays 0xDF; bytes that cp1252 leaves undefined raise an error and stay
  // as well.
  const std::string expected = Python(
      "import sys\n"
      "def one(c, f):\n"
      "    try:\n"
      "        s = f(bytes([c]).decode('cp1252'))\n"
      "        e = s.encode('cp1252')\n"
      "        return e[0] if len(e) == 1 else c\n"
      "    except UnicodeError:\n"
      "        return c\n"
      "sys.stdout.buffer.write(bytes(one(c, str.upper) for c in range(256)))\n"
      "sys.stdout.buffer.write(bytes(one(c, str.lower) for c in range(256)))\n",
      "");
  // The first 256 bytes are the upper case table and the next 256 the lower case one. The check
  // must stop the test here, because the loop indexes up to 511.
  ASSERT_EQ(expected.size(), 512u);
  for (int c = 0; c < 256; ++c) {
    // Characters of a std::string may be signed, so both sides are brought to uint8_t before they
    // are compared.
    EXPECT_EQ(base::AnsiUpper(static_cast<uint8_t>(c)), static_cast<uint8_t>(expected[c])) << "upper " << c;
    EXPECT_EQ(base::AnsiLower(static_cast<uint8_t>(c)), static_cast<uint8_t>(expected[256 + c])) << "lower " << c;
  }
}
#endif

TEST(FormHelpers, SortTextLinesRefusesATextWithoutItsZero) {
  // A character array with a list of values gets no closing zero, so the four bytes end in 'a' and
  // the text is refused.
  char text[] = {'b', '\r', '\n', 'a'};
  EXPECT_EQ(SortTextLines(text, sizeof text), base::kFail);
  EXPECT_EQ(SortTextLines(nullptr, 4), base::kFail);
  // The string literal brings its zero, and sizeof counts it. The empty line sorts first, and "ab"
  // comes before "abc" because a prefix is smaller.
  char prefix[] = "abc\r\nab\r\n\r\nb";
  ASSERT_EQ(SortTextLines(prefix, sizeof prefix), base::kSuccess);
  EXPECT_STREQ(prefix, "\r\nab\r\nabc\r\nb");
}

TEST(FormHelpers, GetTextLineCopiesBoundedLines) {
  // A line number that is negative or past the end gives an empty text. The size includes the
  // zero, so 4 keeps three characters of "abcdef". A carriage return without a line feed does not
  // end a line.
  struct {
    const char* text;
    int32_t line;
    uint32_t size;
    const char* expected;
  } const cases[] = {
      {"eins\r\nzwei\r\ndrei", 0, 260, "eins"},
      {"eins\r\nzwei\r\ndrei", 2, 260, "drei"},
      {"eins\r\nzwei", 5, 260, ""},
      {"eins\r\nzwei", -1, 260, ""},
      {"abcdef", 0, 4, "abc"},
      {"", 0, 260, ""},
      {"a\r\n\r\nc", 1, 260, ""},
      {"a\rb\r\nc", 0, 260, "a\rb"},
  };
  for (const auto& c : cases) {
    char buffer[260];
    const int32_t n = GetTextLine(c.text, c.line, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected) << c.text << " line " << c.line;
    EXPECT_EQ(n, static_cast<int32_t>(std::string(c.expected).size()));
  }
  // An empty text has no lines at all, while an empty line between two others counts.
  EXPECT_EQ(CountTextLines(""), 0);
  EXPECT_EQ(CountTextLines("a\r\n\r\nb"), 3);
}

TEST(FormHelpers, WindowObjectStyleTranslationBitByBit) {
  // Two different bits, 0x100 and 0x02, both ask for sorting. With 0x200 set, the result is
  // kStyleBoxRight alone, whatever else is given.
  struct {
    uint32_t style;
    uint32_t flags;
  } const cases[] = {
      {0, 0},
      {0x20, kStylePassword},
      {0x800, kStyleReadOnly},
      {0x2000, kStyleDigits},
      {0x08, kStyleUpper},
      {0x10, kStyleLower},
      {0x200000, kStyleScrollBar},
      {0x100, kStyleSorted},
      {0x02, kStyleSorted},
      {0x200, kStyleBoxRight},
      {0x200 | 0x20 | 0x800 | 0x100, kStyleBoxRight},  // 0x200 alone decides
      {0x20 | 0x800 | 0x2000 | 0x08 | 0x10 | 0x200000 | 0x102,
       kStylePassword | kStyleReadOnly | kStyleDigits | kStyleUpper | kStyleLower | kStyleScrollBar | kStyleSorted},
      {0x01 | 0x04 | 0x40 | 0x80 | 0x400 | 0x1000, 0},  // bits without a meaning
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateWindowObjectStyle(c.style), c.flags) << std::hex << c.style;
}

TEST(FormHelpers, NearestCharacterBoundaryTiesToTheFirst) {
  const int32_t advances[] = {256 * 10, 256 * 10, 256 * 4};  // boundaries 0, 10, 20, 24 pixels
  // A point exactly halfway goes to the earlier boundary: 5 pixels lies between 0 and 10 and gives
  // 0, and 1/256 pixel more gives 1. Likewise 15 gives 1, and 22, between 20 and 24, gives 2.
  // Points outside the text take the nearest end.
  struct {
    int64_t x;
    int32_t index;
  } const cases[] = {
      {-5 * 256, 0}, {0, 0},        {4 * 256, 0},  {5 * 256, 0},  {5 * 256 + 1, 1},
      {15 * 256, 1}, {16 * 256, 2}, {22 * 256, 2}, {23 * 256, 3}, {99 * 256, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestCharacterBoundary(advances, 3, c.x), c.index) << c.x;
  // Without characters there is only the boundary at 0.
  EXPECT_EQ(NearestCharacterBoundary(advances, 0, 1000), 0);
}

// --- Scroll bar ---

ScrollBarRecord Bar(int32_t items, int32_t top, int32_t lineHeight) {
  // Fields not set here start at zero, so no part of the bar is held and no thumb position is
  // known.
  ScrollBarRecord bar{};
  bar.itemCount = items;
  bar.top = top;
  bar.lineHeight = lineHeight;
  bar.barWidth = 16;
  bar.arrowHeight = 16;
  return bar;
}

TEST(ScrollBar, GeometryNeverDividesByZero) {
  // The track is 100 - 2 * 16 = 68. The thumb's offset is its free way times the top over the last
  // top: (68 - 17) * 5 / 15 = 17. With no visible lines the thumb gets one line's share, 68 / 20 =
  // 3, and top 4 gives (68 - 3) * 4 / 20 = 13.
  struct {
    int32_t items, top, lineHeight, height;
    ScrollGeometry expected;
  } const cases[] = {
      // 20 lines of 20 pixels in 100 pixels: 5 visible, track 68, thumb 68 * 5 / 20 = 17.
      {20, 0, 20 * 256, 100, {5, 68, 17, 0}},  {20, 15, 20 * 256, 100, {5, 68, 17, 51}},
      {20, 5, 20 * 256, 100, {5, 68, 17, 17}}, {0, 0, 20 * 256, 100, {5, 68, 0, 0}},  // no items
      {3, 0, 20 * 256, 100, {5, 68, 68, 0}},  // fewer items than visible: a full thumb
      {3, 2, 20 * 256, 100, {5, 68, 68, 0}},  // and no range to divide by
      {20, 4, 0, 100, {0, 68, 3, 13}},        // zero line height: one line's share
      {20, 0, 20 * 256, 20, {1, 0, 0, 0}},    // arrows fill the bar
      {5, 0, 20 * 256, 100, {5, 68, 68, 0}},  // items == visible
  };
  for (const auto& c : cases) {
    const ScrollGeometry g = ComputeScrollGeometry(Bar(c.items, c.top, c.lineHeight), c.height);
    EXPECT_EQ(g.visible, c.expected.visible) << c.items << "/" << c.top;
    EXPECT_EQ(g.track, c.expected.track) << c.items << "/" << c.top;
    EXPECT_EQ(g.thumb, c.expected.thumb) << c.items << "/" << c.top;
    EXPECT_EQ(g.offset, c.expected.offset) << c.items << "/" << c.top;
  }
}

TEST(ScrollBar, TopIsClampedToTheLastPage) {
  // The last top is items less visible and never below 0, so 3 items in a window of 5 stay at 0.
  // With nothing visible it equals the number of items, which lets 7 of 10 stand.
  struct {
    int32_t top, items, visible, expected;
  } const cases[] = {
      {0, 20, 5, 0}, {15, 20, 5, 15}, {16, 20, 5, 15}, {-3, 20, 5, 0}, {4, 3, 5, 0}, {7, 0, 0, 0}, {7, 10, 0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampScrollTop(c.top, c.items, c.visible), c.expected);
}

TEST(ScrollBar, PressesByPartOfTheBar) {
  // 20 items, 5 visible, in a bar of 100 pixels at y 50: thumb 17 long at the top (66 to 83 after a
  // page down of 5 lines at offset 17 + arrow 16).
  const render::RasterRect rect{0, 50, 100, 100};
  // An arrow moves one line and a track a page of 5. At top 10 the thumb begins at 34 + 16 = 50,
  // so a press at 17 is above it and pages up to 5. An arrow at its limit is still held although
  // the top cannot move, and 40 is above the bar and hits nothing.
  struct {
    int32_t y;  // in the window
    int32_t top;
    int32_t topAfter;
    uint32_t flag;
  } const cases[] = {
      {50 + 8, 3, 2, kBarUpperArrow},  {50 + 8, 0, 0, kBarUpperArrow},
      {50 + 95, 3, 4, kBarLowerArrow}, {50 + 95, 15, 15, kBarLowerArrow},
      {50 + 60, 0, 5, kBarLowerTrack}, {50 + 17, 10, 5, kBarUpperTrack},
      {50 + 20, 0, 0, kBarThumb},      {40, 3, 3, 0},
  };
  for (const auto& c : cases) {
    ScrollBarRecord bar = Bar(20, c.top, 20 * 256);
    bar.visible = 5;
    const ScrollGeometry g = ComputeScrollGeometry(bar, rect.height);
    // The thumb's edges are counted from the top of the bar, arrow included, while the geometry's
    // offset is counted from the track.
    bar.thumbTop = g.offset + bar.arrowHeight;
    bar.thumbBottom = bar.thumbTop + g.thumb;
    TrackScrollBar(nullptr, nullptr, &bar, c.y, rect, false);
    EXPECT_EQ(bar.top, c.topAfter) << "y " << c.y << " top " << c.top;
    EXPECT_EQ(bar.flags, c.flag) << "y " << c.y << " top " << c.top;
    // The start value of -1 shows that ReleaseScrollBar writes an answer in both cases: 1 if a
    // part was held, 0 if none was.
    int32_t released = -1;
    ReleaseScrollBar(nullptr, nullptr, &bar, &released);
    EXPECT_EQ(released, c.flag != 0 ? 1 : 0);
    EXPECT_EQ(bar.flags, 0u);
  }
}

TEST(ScrollBar, ThumbDragMapsThePointerToLines) {
  ScrollBarRecord bar = Bar(20, 0, 20 * 256);
  bar.visible = 5;
  // The record is set up as if the thumb had just been caught at its top edge: it reaches from 16
  // to 33 and the drag offset is 0.
  bar.flags = kBarThumb;
  bar.thumbTop = 16;
  bar.thumbBottom = 33;
  bar.dragOffset = 0;
  // Free track: 5 * 20 - 17 - 32 = 51 pixels for 15 lines.
  struct {
    int32_t y, top;
  } const cases[] = {{16, 0}, {16 + 17, 5}, {16 + 51, 15}, {500, 15}, {-50, 0}};
  for (const auto& c : cases) {
    TrackScrollBar(nullptr, nullptr, &bar, c.y, {0, 0, 100, 100}, true);
    EXPECT_EQ(bar.top, c.top) << c.y;
  }
  // A line height below half a pixel or no free track moves nothing.
  bar.lineHeight = 100;
  // A line height of 100 is less than 128, half a pixel in units of 1/256, and is treated as no
  // height at all.
  EXPECT_EQ(TrackScrollBar(nullptr, nullptr, &bar, 16, {0, 0, 100, 100}, false), 0);
  bar.lineHeight = 20 * 256;
  bar.visible = 1;
  // With one visible line the free track would be 20 - 17 - 32 = -29 pixels, so there is nothing
  // to divide by.
  EXPECT_EQ(TrackScrollBar(nullptr, nullptr, &bar, 16, {0, 0, 100, 100}, false), 0);
}

}  // namespace
