// mkqdk: a three-page presentation with an embedded picture is written, printed by qdkdump's dumper,
// opened by OpenPresentation, and every page loads with the picture's bytes intact; description
// errors name their line.
#include "tools/mkqdk/mkqdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/os.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "tests/engine/engine_fakes.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/qdkdump/qdk_dump.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace fs = std::filesystem;

namespace {

// The first chunk of a tag in a presentation file, found by its tag word; null when there is none.
const uint8_t* FindChunk(const void* block, uint32_t tag) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  int32_t size = OwnMemSize(block);
  for (int32_t i = 0; i + 12 <= size; ++i) {
    if (LoadLe32(bytes + i) == tag && ValidateQdkObject(bytes + i, static_cast<uint64_t>(size - i)) == kSuccess) {
      return bytes + i;
    }
  }
  return nullptr;
}

std::string TextValue(const uint8_t* value) {
  return value == nullptr ? "(none)" : std::string(reinterpret_cast<const char*>(value + 4), LoadLe32(value));
}

TEST(MkqdkTest, ThreePagesWithAPictureRoundTrip) {
  InstallFakes();
  fs::path dir = MakeTempFolder("mkqdk-test");
  fs::path picture = dir / "pic.jpg";
#ifndef _WIN32
  std::string convert = "convert -size 24x16 gradient:red-blue '" + picture.string() + "' >/dev/null 2>&1";
  const bool converted = std::system(convert.c_str()) == 0;
#else
  const bool converted = false;
#endif
  if (!converted) {
    ASSERT_TRUE(WriteFileBytes(picture, "\xFF\xD8\xFF\xD9"));  // a stand-in JPEG: start and end of image
  }
  std::string pictureBytes = ReadFileString(picture);
  const std::string description =
      "# three pages\n"
      "presentation\n  title \"Round trip\"\n  start One\n"
      "page One\nelement UNIV\n  left 0.1\n  top 0.1\n  width 0.5\n  height 0.25\n  bgcolor 0xFF0000\n  link Two\n"
      "  script onLeftDown \"ShowNextPage\"\n"
      "page Two\nelement IMAG\n  picture pic.jpg\n  left 0.25\n  top 0.25\n  width 0.5\n  height 0.5\n"
      "page Three\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, dir.string(), LoadFile, block.Address(), &error), kSuccess) << error;
  std::string text;
  ASSERT_EQ(DumpQdk(block, OwnMemSize(block), &text), kSuccess) << text;
  EXPECT_NE(text.find("IMAG"), std::string::npos);
  EXPECT_NE(text.find("\"ShowNextPage\""), std::string::npos);
  EXPECT_NE(text.find("3 entries"), std::string::npos);
  fs::path file = dir / "three.qdk";
  ASSERT_EQ(SaveFile(file.string().c_str(), block, static_cast<uint32_t>(OwnMemSize(block))), kSuccess);
  block.Reset();

  PresentationContext* context = OpenPresentation(kSourcePlainFile, file.string().c_str());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->lastPageIndex, 2);
  int pictures = 0;
  for (const char* name : {"One", "Two", "Three"}) {
    uint64_t objects = 0;
    OwnedBlock page;
    ASSERT_EQ(LoadPageChunk(context, name, &objects, page.Address()), kSuccess) << name;
    OwnedBlock children(OwnAllocMem(0));
    if (objects != 0) {
      ASSERT_EQ(LoadPageObjects(context, objects, children.Address()), kSuccess);
    }
    for (int32_t i = 0; i < ElementCount(children); ++i) {
      ElementInstance* e = ElementAt(children, i);
      if (e->tag != kTagIMAG) continue;
      const uint8_t* bytes = QueryTagParamExists(e->chunk, ids::kImagPicture);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), LoadLe32(bytes)), pictureBytes);
      EXPECT_EQ(QueryTagParamDefault(e->chunk, ids::kImagMediaType, 0), 1u);
      ++pictures;
    }
    while (ElementCount(children) > 0) DestroyElementInstance(context, ElementAt(children, 0), children.Address());
  }
  EXPECT_EQ(pictures, 1);
  ClosePresentation(context);
  fs::remove_all(dir);
  RemoveFakes();
}

// Keys append to property 32 in order: time, a values chunk of the element's tag, placement flags.
TEST(MkqdkTest, KeyframesAppendToTheKeyList) {
  const std::string description =
      "presentation\npage A\nelement UNIV\n  left 0.1\n  width 0.2\n"
      "  key 0 flags 0x4001\n  key 1000 left 0.5 top 0.25\n  key 2500 width 0.75 height 0.125 flags 8\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
  // The element chunk is the only UNIV chunk in the file.
  const uint8_t* chunk = FindChunk(block, kTagUNIV);
  ASSERT_NE(chunk, nullptr);
  const uint8_t* keys = QueryTagParamExists(chunk, kPropKeyframes);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(CountDescList(keys), 3);
  struct Expect {
    uint32_t time;
    bool hasFlags;
    uint32_t flags;
    std::vector<std::pair<uint32_t, uint32_t>> values;
  } expected[] = {
      {0, true, 0x4001, {}},
      {1000, false, 0, {{kPropLeft, 0x8000}, {kPropTop, 0x4000}}},
      {2500, true, 8, {{kPropWidth, 0xC000}, {kPropHeight, 0x2000}}},
  };
  for (uint32_t k = 0; k < 3; ++k) {
    const uint8_t* key = keys + QueryDescListOffset(keys, k);
    const Expect& e = expected[k];
    EXPECT_EQ(LoadLe32(QueryDescParamExists(key, ids::kKeyTime, kDescKeyframe)), e.time) << k;
    const uint8_t* flags = QueryDescParamExists(key, ids::kKeyFlags, kDescKeyframe);
    EXPECT_EQ(flags != nullptr, e.hasFlags) << k;
    if (flags != nullptr) {
      EXPECT_EQ(LoadLe32(flags), e.flags) << k;
    }
    const uint8_t* values = QueryDescParamExists(key, ids::kKeyValues, kDescKeyframe);
    EXPECT_EQ(values != nullptr, !e.values.empty()) << k;
    if (values == nullptr) continue;
    ASSERT_EQ(ValidateQdkObject(values + 4, LoadLe32(values)), kSuccess);
    EXPECT_EQ(QdkTagOf(values + 4), kTagUNIV);
    for (const auto& [id, value] : e.values) EXPECT_EQ(QueryTagParamDefault(values + 4, id, 0), value) << k;
  }
}

// Every keyword that names a property writes that property of its record.
TEST(MkqdkTest, KeywordsSetTheirProperties) {
  const std::string description =
      "presentation\n  title Show\n  width 320\n  height 200\n  bgcolor 0x102030\n  style 0x48\n"
      "  windowcolor 0xFF\n  start B\n  foreground F G\n"
      "page B\n  flags 2\n  background F\n"
      "element UNIV\n  left 0.5\n  top 0.25\n  width 0.125\n  height 1.0\n  link B\n  tooltip Tip\n"
      "  border 0x200 0.01 0xAA 0xBB\n  circle 1 2 3 4\n"
      "element IMAG\n  linkpicture far.jpg\n  imageflags 0x301\n  origin 5 -6\n"
      "element TEXT\n  textfont 18 Face\n  text 6 Named\n  dword 11 7\n"
      "page F\npage G\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
  struct Dword {
    uint32_t tag;
    uint32_t id;
    uint32_t value;
  };
  const Dword dwords[] = {
      {kTagAPPL, ids::kApplPageWidth, 320},
      {kTagAPPL, ids::kApplPageHeight, 200},
      {kTagAPPL, ids::kPropBackColor, 0x102030},
      {kTagAPPL, ids::kApplStyle, 0x48},
      {kTagAPPL, ids::kApplWindowColour, 0xFF},
      {kTagSIDE, ids::kSideFlags, 2},
      {kTagUNIV, ids::kPropLeft, 0x8000},
      {kTagUNIV, ids::kPropTop, 0x4000},
      {kTagUNIV, ids::kPropWidth, 0x2000},
      {kTagUNIV, ids::kPropHeight, 0x10000},
      {kTagIMAG, ids::kImagFlags, 0x301},
      {kTagIMAG, ids::kImagOriginX, 5},
      {kTagIMAG, ids::kImagOriginY, 0xFFFFFFFA},
      {kTagIMAG, ids::kImagMediaType, 0x1000},
      {kTagTEXT, ids::kTextColor, 7},
  };
  for (const Dword& d : dwords) {
    const uint8_t* chunk = FindChunk(block, d.tag);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(QueryTagParamDefault(chunk, d.id, 0xDEAD), d.value) << d.id;
  }
  struct Text {
    uint32_t tag;
    uint32_t id;
    std::string value;
  };
  const Text texts[] = {
      {kTagAPPL, ids::kApplTitle, std::string("Show", 5)},
      {kTagAPPL, ids::kApplStartPage, std::string("B", 2)},
      {kTagAPPL, ids::kApplForegroundPages, std::string("F\0G", 4)},
      {kTagSIDE, ids::kPropName, std::string("B", 2)},
      {kTagSIDE, ids::kSideBackgroundPages, std::string("F", 2)},
      {kTagUNIV, ids::kPropLink, std::string("B", 2)},
      {kTagIMAG, ids::kImagPicture, std::string("far.jpg", 8)},
      {kTagTEXT, ids::kPropName, std::string("Named", 6)},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(TextValue(QueryTagParamExists(FindChunk(block, t.tag), t.id)), t.value) << t.id;
  }
  struct DescValue {
    uint32_t tag;
    uint32_t id;
    uint32_t descType;
    uint32_t descId;
    uint32_t value;
  };
  const DescValue descs[] = {
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderType, 0x200},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderWidth, 655},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderInnerColor, 0xAA},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderOuterColor, 0xBB},
      {kTagUNIV, ids::kPropOutline, kDescOutline, ids::kOutlineCentreX, 1},
      {kTagUNIV, ids::kPropOutline, kDescOutline, ids::kOutlineCentreY, 2},
      {kTagUNIV, ids::kPropOutline, kDescOutline, ids::kOutlineRadiusA, 3},
      {kTagUNIV, ids::kPropOutline, kDescOutline, ids::kOutlineRadiusB, 4},
      {kTagTEXT, ids::kTextFont, kDescFont, ids::kFontSize, 18},
  };
  for (const DescValue& d : descs) {
    const uint8_t* desc = QueryTagParamExists(FindChunk(block, d.tag), d.id);
    ASSERT_NE(desc, nullptr) << d.id;
    const uint8_t* value = QueryDescParamExists(desc, d.descId, d.descType);
    ASSERT_NE(value, nullptr) << d.id << " " << d.descId;
    EXPECT_EQ(LoadLe32(value), d.value) << d.id << " " << d.descId;
  }
  const uint8_t* font = QueryTagParamExists(FindChunk(block, kTagTEXT), ids::kTextFont);
  EXPECT_EQ(TextValue(QueryDescParamExists(font, ids::kFontName, kDescFont)), std::string("Face", 5));
  const uint8_t* tips = QueryTagParamExists(FindChunk(block, kTagUNIV), ids::kPropTooltips);
  EXPECT_EQ(TextValue(QueryDescParamExists(tips, 0, kDescTexts)), std::string("Tip", 4));
}

TEST(MkqdkTest, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"page One\n", "line 2: no presentation record"},
      {"presentation\npresentation\n", "line 2: the presentation record must come first, once"},
      {"presentation\npage A\n  bgcolor 5\n", "line 3: property 5 is not a dword of this record"},
      {"presentation\n  title \"open\n", "line 2: unclosed quote"},
      {"presentation\npage A\nelement IMAG\n  picture missing.jpg\n", "line 4: cannot read missing.jpg"},
      {"presentation\npage A\n  script onNothing \"x\"\n", "line 3: unknown event onNothing"},
      {"presentation\n  frobnicate 1\n", "line 2: unknown keyword 'frobnicate' (mkqdk --help lists them)"},
      {"presentation\npage A\nelement UNIV\n  key 0 depth 0.5\n", "line 4: bad key"},
      {"presentation\npage A\nelement UNIV\n  key 0 left\n", "line 4: bad key"},
      {"presentation\npage A\n  key 0 left 0.5\n",
       "line 3: 'key' cannot be used in a page record (it belongs to an element)"},
      {"presentation\n  title a b\n", "line 2: 'title' takes 1 word (quote a text with blanks), not 2"},
      {"presentation\n  width 0x100000000\n", "line 2: 'width' takes 1 number: '0x100000000' is no 32-bit number"},
      {"presentation\npage A\n  style 1\n",
       "line 3: 'style' cannot be used in a page record (it belongs to the presentation record)"},
      {"presentation\n  element UNI\n", "line 2: 'element' takes a tag of four letters (UNIV, IMAG, TEXT, ...)"},
      {"presentation\n  text x y\n", "line 2: 'text' takes a property number and a word: 'x' is no 32-bit number"},
      {"presentation\npage A\nelement LINE\n  polygon 1 2 3 4 5\n",
       "line 4: 'polygon' takes at least 6 numbers in pairs, not 5"},
      {"presentation\npage A\nelement LINE\n  polygon 1 2 3 4 5 x\n", "line 4: bad point"},
      {"presentation\npage A\nelement TEXT\n  picture a.jpg\n",
       "line 4: 'picture' cannot be used in an element TEXT (it belongs to an element IMAG)"},
      {"presentation\n\n  frobnicate", "line 3: unknown keyword 'frobnicate' (mkqdk --help lists them)"},
      // Names of pages: checked once the whole presentation is read.
      {"presentation\n  start Two\npage One\n", "line 2: start page 'Two' is no page of the presentation"},
      {"presentation\n  start one\npage One\n",
       "line 2: start page 'one' is no page of the presentation (there is 'One'; names are compared exactly)"},
      {"presentation\npage One\n  background Paper\n",
       "line 3: background page 'Paper' is no page of the presentation"},
      {"presentation\npage One\nelement UNIV\n  link one\n",
       "line 4: link 'one' is no page of the presentation (there is 'One'; names are compared exactly)"},
      // Place and size: whole pixels for the presentation, fractions with a point for elements.
      {"presentation\npage A\nelement UNIV\n  width 1\n",
       "line 4: 'width 1': an element's place and size are fractions of the page; write 1.0 for 1 times the page"},
      {"presentation\npage A\nelement UNIV\n  left 1.5\n",
       "line 4: 'left 1.5' lies outside the page (0.0 is its first edge, 1.0 its far edge)"},
      {"presentation\npage A\nelement UNIV\n  top -1.0\n",
       "line 4: 'top -1.0' lies outside the page (0.0 is its first edge, 1.0 its far edge)"},
      {"presentation\npage A\nelement UNIV\n  height 0.0\n",
       "line 4: 'height 0.0': an element's size is more than 0.0"},
      {"presentation\n  width 1.5\n",
       "line 2: 'width' of the presentation is a page size in whole pixels (such as 640), not '1.5'"},
      {"presentation\n  height 0\n",
       "line 2: 'height' of the presentation is a page size in whole pixels (such as 640), not '0'"},
      {"presentation\npage A\nelement UNIV\n  width abc\n",
       "line 4: 'width' takes 1 number: 'abc' is no 32-bit number"},
  };
  for (const Case& c : cases) {
    OwnedBlock block;
    std::string error;
    EXPECT_NE(BuildPresentationFromText(c.text, "", LoadFile, block.Address(), &error), kSuccess) << c.text;
    EXPECT_EQ(block.Get(), nullptr);
    EXPECT_EQ(error, c.message) << c.text;
  }
}

}  // namespace
