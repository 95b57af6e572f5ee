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
#include "script/tables.h"
#include "tests/engine/engine_fakes.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/font_names.h"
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
  // Each byte offset is tried, with no assumption about alignment. The bound leaves at least
  // twelve bytes from i on, so the four-byte load stays inside the block, and a block shorter than
  // twelve bytes gives null at once.
  for (int32_t i = 0; i + 12 <= size; ++i) {
    // The four tag bytes can also turn up by chance inside a text or a picture, so a match counts
    // only when a valid object starts there and fits into the bytes that remain.
    if (LoadLe32(bytes + i) == tag && ValidateQdkObject(bytes + i, static_cast<uint64_t>(size - i)) == kSuccess) {
      return bytes + i;
    }
  }
  return nullptr;
}

// A property value is a little-endian length followed by that many bytes. Stored texts count their
// terminating zero, which is why expected texts are written with an explicit length, such as
// std::string("B", 2). A missing value becomes "(none)", so the comparison fails with a readable
// message instead of reading through null.
std::string TextValue(const uint8_t* value) {
  return value == nullptr ? "(none)" : std::string(reinterpret_cast<const char*>(value + 4), LoadLe32(value));
}

// Takes one description through the whole chain: built in memory, dumped as text, saved, opened
// again from the file and loaded page by page. The picture's bytes, read from disk before the
// build, are the reference at the end.
TEST(MkqdkTest, ThreePagesWithAPictureRoundTrip) {
  InstallFakes();
  fs::path dir = MakeTempFolder("mkqdk-test");
  fs::path picture = dir / "pic.jpg";
#ifndef _WIN32
  // The shell's status tells whether the convert tool ran and wrote the picture; its output is
  // discarded. A machine without the tool ends up with a nonzero status and takes the same
  // fallback as Windows.
  std::string convert = "convert -size 24x16 gradient:red-blue '" + picture.string() + "' >/dev/null 2>&1";
  const bool converted = std::system(convert.c_str()) == 0;
#else
  const bool converted = false;
#endif
  if (!converted) {
    ASSERT_TRUE(WriteFileBytes(picture, "\xFF\xD8\xFF\xD9"));  // a stand-in JPEG: start and end of image
  }
  // Read back from disk, so the comparison below is the same whether the converted picture or the
  // four-byte one was written.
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
  // The description names pic.jpg without a folder; the second argument is the folder it is found
  // in. Building writes a new block through Address(), and the OwnedBlock frees it later.
  ASSERT_EQ(BuildPresentationFromText(description, dir.string(), LoadFile, block.Address(), &error), kSuccess) << error;
  std::string text;
  ASSERT_EQ(DumpQdk(block, OwnMemSize(block), &text), kSuccess) << text;
  EXPECT_NE(text.find("IMAG"), std::string::npos);
  EXPECT_NE(text.find("\"ShowNextPage\""), std::string::npos);
  EXPECT_NE(text.find("3 entries"), std::string::npos);
  fs::path file = dir / "three.qdk";
  ASSERT_EQ(SaveFile(file.string().c_str(), block, static_cast<uint32_t>(OwnMemSize(block))), kSuccess);
  // The built block goes before the file is opened, so everything checked from here on comes from
  // the saved file.
  block.Reset();

  PresentationContext* context = OpenPresentation(kSourcePlainFile, file.string().c_str());
  ASSERT_NE(context, nullptr);
  // Page indices start at 0, so the last of three pages is 2.
  EXPECT_EQ(context->lastPageIndex, 2);
  int pictures = 0;
  for (const char* name : {"One", "Two", "Three"}) {
    uint64_t objects = 0;
    OwnedBlock page;
    ASSERT_EQ(LoadPageChunk(context, name, &objects, page.Address()), kSuccess) << name;
    // Starts as an empty block because LoadPageObjects is skipped when a page reports 0 for its
    // objects, as a page without elements such as Three may do. The element loops below then still
    // have a block to count in, and they run zero times.
    OwnedBlock children(OwnAllocMem(0));
    if (objects != 0) {
      ASSERT_EQ(LoadPageObjects(context, objects, children.Address()), kSuccess);
    }
    for (int32_t i = 0; i < ElementCount(children); ++i) {
      ElementInstance* e = ElementAt(children, i);
      if (e->tag != kTagIMAG) continue;
      const uint8_t* bytes = QueryTagParamExists(e->chunk, ids::kImagPicture);
      ASSERT_NE(bytes, nullptr);
      // The embedded picture is a length and the file's bytes, with no terminator added, so it
      // must equal the file exactly.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 4), LoadLe32(bytes)), pictureBytes);
      // An embedded JPEG has media type 1 here; the linked picture in KeywordsSetTheirProperties
      // has 0x1000 instead.
      EXPECT_EQ(QueryTagParamDefault(e->chunk, ids::kImagMediaType, 0), 1u);
      ++pictures;
    }
    while (ElementCount(children) > 0) DestroyElementInstance(context, ElementAt(children, 0), children.Address());
  }
  // Without this count the test would also pass if no IMAG element had been loaded, since the
  // checks inside the loop would then never run.
  EXPECT_EQ(pictures, 1);
  // The context is closed after the last element is destroyed, because DestroyElementInstance
  // takes it, and before the folder with the opened file is removed.
  ClosePresentation(context);
  fs::remove_all(dir);
  RemoveFakes();
}

// Keys append to property 32 in order: time, a values chunk of the element's tag, placement flags.
TEST(MkqdkTest, KeyframesAppendToTheKeyList) {
  // The three keys cover the possible mixes: flags without values, values without flags, and both
  // together. What a key leaves out must be absent from the record, not stored as 0.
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
  // The values are pairs of a property id and a 16.16 fixed-point number, in which 0x10000 is the
  // whole page: 0.5 is 0x8000, 0.75 is 0xC000 and 0.125 is 0x2000. An empty list means that the
  // key must carry no values chunk at all.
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
    // QueryDescListOffset counts from the start of the list, so its result is added to the list's
    // own pointer. The keys must come back in the order in which the description gives them.
    const uint8_t* key = keys + QueryDescListOffset(keys, k);
    const Expect& e = expected[k];
    EXPECT_EQ(LoadLe32(QueryDescParamExists(key, ids::kKeyTime, kDescKeyframe)), e.time) << k;
    const uint8_t* flags = QueryDescParamExists(key, ids::kKeyFlags, kDescKeyframe);
    // Presence is checked apart from the value: the key at 1000 has no flags, and storing 0 for
    // them would be wrong.
    EXPECT_EQ(flags != nullptr, e.hasFlags) << k;
    if (flags != nullptr) {
      EXPECT_EQ(LoadLe32(flags), e.flags) << k;
    }
    const uint8_t* values = QueryDescParamExists(key, ids::kKeyValues, kDescKeyframe);
    EXPECT_EQ(values != nullptr, !e.values.empty()) << k;
    if (values == nullptr) continue;
    // The values are a chunk of their own inside the key: four bytes of length, then the chunk. It
    // is therefore validated at values + 4 against exactly that length, and it carries the tag of
    // the element that the key belongs to.
    ASSERT_EQ(ValidateQdkObject(values + 4, LoadLe32(values)), kSuccess);
    EXPECT_EQ(QdkTagOf(values + 4), kTagUNIV);
    for (const auto& [id, value] : e.values) EXPECT_EQ(QueryTagParamDefault(values + 4, id, 0), value) << k;
  }
}

// Every keyword that names a property writes that property of its record.
TEST(MkqdkTest, KeywordsSetTheirProperties) {
  // FindChunk returns the first chunk of a tag, so page B with its flags and background stands
  // before the bare pages F and G. The presentation and page B name F and G before those pages are
  // defined, which must be accepted.
  const std::string description =
      "presentation\n  title Show\n  width 320\n  height 200\n  bgcolor 0x102030\n  style 0x48\n"
      "  windowcolor 0xFF\n  start B\n  foreground F G\n"
      "page B\n  flags 2\n  background F\n"
      "element UNIV\n  left 0.5\n  top 0.25\n  width 0.125\n  height 1.0\n  link B\n  tooltip Tip\n"
      "  border 0x200 0.01 0xAA 0xBB\n"
      "element LINE\n  circle 1 2 3 4\n"
      "element IMAG\n  linkpicture far.jpg\n  imageflags 0x301\n  origin 5 -6\n"
      "element TEXT\n  textfont 18 Face\n  text 6 Named\n  textcolor 7\n  align centre scroll\n"
      "  shadow 0x808080 0.01 0x400\n  margins 0.5 0.25 0x800 -0.5\n"
      "element SCRO\n  textcolor 0xF0F0F0\n"
      "page F\npage G\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
  struct Dword {
    uint32_t tag;
    uint32_t id;
    uint32_t value;
  };
  // Numbers with a point become 16.16 fixed point, and whole numbers are stored as they are. So
  // 1.0 gives 0x10000 and -0.5 gives 0xFFFF8000, while the shadow's 0x400 and the margin's 0x800
  // pass through unchanged. The negative origin -6 is stored as its two's complement, 0xFFFFFFFA.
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
      {kTagTEXT, ids::kTextAlignment, 0x104},
      {kTagTEXT, ids::kTextShadowColor, 0x808080},
      {kTagTEXT, ids::kTextShadowX, 655},  // 0.01 of the page, rounded
      {kTagTEXT, ids::kTextShadowY, 0x400},
      {kTagTEXT, ids::kTextLeftSpace, 0x8000},
      {kTagTEXT, ids::kTextTopSpace, 0x4000},
      {kTagTEXT, ids::kTextRightSpace, 0x800},
      {kTagTEXT, ids::kTextBottomSpace, 0xFFFF8000},
      {kTagSCRO, ids::kScroProp11, 0xF0F0F0},
  };
  for (const Dword& d : dwords) {
    const uint8_t* chunk = FindChunk(block, d.tag);
    ASSERT_NE(chunk, nullptr);
    // The default 0xDEAD is not among the expected values, so a property that was not written
    // shows up as a mismatch.
    EXPECT_EQ(QueryTagParamDefault(chunk, d.id, 0xDEAD), d.value) << d.id;
  }
  struct Text {
    uint32_t tag;
    uint32_t id;
    std::string value;
  };
  // The lengths count the terminating zero: "Show" takes 5 bytes. A list of page names puts a zero
  // after each name, so F and G together are the four bytes F, 0, G, 0.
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
  // Describes a value one level deeper: the property id leads to a descriptor in the record, and
  // the descriptor's type and item id lead to the number inside it.
  struct DescValue {
    uint32_t tag;
    uint32_t id;
    uint32_t descType;
    uint32_t descId;
    uint32_t value;
  };
  // The four words of 'border' land in four items of one descriptor, and its width 0.01 is 655.36
  // / 65536, stored as 655. The circle's 1 2 3 4 have no point and so stay plain numbers.
  const DescValue descs[] = {
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderType, 0x200},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderWidth, 655},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderInnerColor, 0xAA},
      {kTagUNIV, ids::kPropBorder, kDescBorder, ids::kBorderOuterColor, 0xBB},
      {kTagLINE, ids::kPropOutline, kDescOutline, ids::kOutlineCentreX, 1},
      {kTagLINE, ids::kPropOutline, kDescOutline, ids::kOutlineCentreY, 2},
      {kTagLINE, ids::kPropOutline, kDescOutline, ids::kOutlineRadiusA, 3},
      {kTagLINE, ids::kPropOutline, kDescOutline, ids::kOutlineRadiusB, 4},
      {kTagTEXT, ids::kTextFont, kDescFont, ids::kFontSize, 18},
  };
  for (const DescValue& d : descs) {
    // The lookup goes in two steps, first the property in the record and then the item in its
    // descriptor. Each step is asserted separately, so a failure shows whether the whole
    // descriptor or just the item is missing.
    const uint8_t* desc = QueryTagParamExists(FindChunk(block, d.tag), d.id);
    ASSERT_NE(desc, nullptr) << d.id;
    const uint8_t* value = QueryDescParamExists(desc, d.descId, d.descType);
    ASSERT_NE(value, nullptr) << d.id << " " << d.descId;
    EXPECT_EQ(LoadLe32(value), d.value) << d.id << " " << d.descId;
  }
  const uint8_t* font = QueryTagParamExists(FindChunk(block, kTagTEXT), ids::kTextFont);
  // The font's name is a text inside the font descriptor, so it cannot go into the table of
  // numbers above; its length again counts the zero.
  EXPECT_EQ(TextValue(QueryDescParamExists(font, ids::kFontName, kDescFont)), std::string("Face", 5));
  const uint8_t* tips = QueryTagParamExists(FindChunk(block, kTagUNIV), ids::kPropTooltips);
  // A plain 'tooltip' is filed in a descriptor of texts, under item id 0.
  EXPECT_EQ(TextValue(QueryDescParamExists(tips, 0, kDescTexts)), std::string("Tip", 4));
}

// An embedded movie is wrapped in a small header before it is stored, while a linked one is stored
// as a bare file name. The property kFlshProp12 tells the two apart: 0x600 for the embedded movie,
// 0x1000 for the linked one.
TEST(MkqdkTest, FlashMoviesEmbeddedInTheControlsStreamFormOrLinked) {
  fs::path dir = fs::temp_directory_path() / "mkqdk-flash";
  // Succeeds as well when the folder is left over from an earlier run; the movie in it is then
  // overwritten.
  fs::create_directories(dir);
  // Nine bytes that start like an uncompressed SWF file: the signature FWS and the version byte 6.
  // The zero in the fifth byte would cut the movie short if it were copied as a C string.
  const std::vector<uint8_t> movie = {'F', 'W', 'S', 6, 0, 1, 2, 3, 4};
  ASSERT_TRUE(WriteFileBytes(dir / "m.swf", movie));
  const std::string description = "presentation\npage A\nelement FLSH\n  flash m.swf\n  flashflags 4\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, dir.string(), LoadFile, block.Address(), &error), kSuccess) << error;
  const uint8_t* embedded = FindChunk(block, kTagFLSH);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(QueryTagParamDefault(embedded, ids::kFlshProp11, 0), 4u);
  EXPECT_EQ(QueryTagParamDefault(embedded, ids::kFlshProp12, 0), 0x600u);
  const uint8_t* stream = QueryTagParamExists(embedded, ids::kFlshProp13);
  ASSERT_NE(stream, nullptr);
  // The value is 17 bytes long: the marker word, the movie's size word and the nine movie bytes.
  // Seen from the property's own length word, the marker is at 4, the size at 8 and the movie at
  // 12.
  ASSERT_EQ(LoadLe32(stream), 8 + movie.size());
  EXPECT_EQ(LoadLe32(stream + 4), 0x55665566u);
  EXPECT_EQ(LoadLe32(stream + 8), movie.size());
  EXPECT_TRUE(std::equal(movie.begin(), movie.end(), stream + 12));
  OwnedBlock other;
  // No folder is given and far.swf is not written anywhere in this test: linking stores the name
  // and must not need the file.
  ASSERT_EQ(BuildPresentationFromText("presentation\npage A\nelement FLSH\n  linkflash far.swf\n", "", LoadFile,
                                      other.Address(), &error),
            kSuccess)
      << error;
  const uint8_t* linked = FindChunk(other, kTagFLSH);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(QueryTagParamDefault(linked, ids::kFlshProp12, 0), 0x1000u);
  EXPECT_EQ(TextValue(QueryTagParamExists(linked, ids::kFlshProp13)), std::string("far.swf", 8));
  // The keywords belong to Flash elements, and the movie must be readable.
  for (const char* bad : {"presentation\npage A\nelement IMAG\n  flashflags 1\n",
                          "presentation\npage A\nelement FLSH\n  flash none.swf\n"}) {
    // A new owner for each refused build, so a block left behind by one case cannot be mistaken
    // for the result of the next.
    OwnedBlock refused;
    EXPECT_NE(BuildPresentationFromText(bad, dir.string(), LoadFile, refused.Address(), &error), kSuccess) << bad;
  }
  // The same error text is passed to both builds, so this is the message of the second one: it
  // replaces the first message and is not appended to it.
  EXPECT_EQ(error, "line 4: cannot read none.swf");
  fs::remove_all(dir);
}

// Titles that are valid UTF-8 are converted character by character, so the bytes C3 BC become FC
// and E2 82 AC becomes 80. A title that is not valid UTF-8 as a whole is stored byte for byte.
TEST(MkqdkTest, TextInUtf8IsStoredInWindows1252) {
  // The literals in the first case are split before the letter e because a \x escape takes in
  // every hexadecimal digit that follows: "\xDFe" would be read as one oversized number.
  struct Case {
    const char* title;
    std::string stored;
  } cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC \xE2\x80\x9Ez\xE2\x80\x9C",
       "Gr\xFC\xDF"
       "e \x80 \x84z\x93"},
      {"plain", "plain"},
      {"Gr\xFC\xDF", "Gr\xFC\xDF"},      // no UTF-8: taken as Windows-1252
      {"\xC0\xAF", "\xC0\xAF"},          // an overlong form is no UTF-8
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // nor is a surrogate
  };
  for (const Case& c : cases) {
    OwnedBlock block;
    std::string error;
    std::string description = std::string("presentation\n  title \"") + c.title + "\"\npage P\n";
    ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
    const uint8_t* appl = FindChunk(block.Get(), kTagAPPL);
    ASSERT_NE(appl, nullptr);
    // The title is read back through kPropName, and the stored text has a terminating zero that
    // the table leaves out.
    EXPECT_EQ(TextValue(QueryTagParamExists(appl, kPropName)), c.stored + std::string(1, '\0')) << c.title;
  }
}

// Movies embedded or linked with their flags, the presentation's sound list and links that play its
// sounds, panoramas embedded or linked with their view, flags and speed.
TEST(MkqdkTest, MoviesSoundsAndPanoramas) {
  fs::path dir = fs::temp_directory_path() / "mkqdk-media";
  fs::create_directories(dir);
  // The movie starts with an MPEG pack start code and the picture with a JPEG start marker,
  // followed by a few arbitrary bytes. The movie's leading zeros also show that the bytes are
  // copied by length and not as text.
  const std::vector<uint8_t> movie = {0, 0, 1, 0xBA, 1, 2, 3};
  const std::vector<uint8_t> picture = {0xFF, 0xD8, 0xFF, 0xE0, 9};
  ASSERT_TRUE(WriteFileBytes(dir / "clip.mpg", movie));
  ASSERT_TRUE(WriteFileBytes(dir / "sky.jpg", picture));
  // The description mixes embedded media on page A with linked media on page B. Of all these files
  // just clip.mpg and sky.jpg exist in the folder, so the sound files and the linked names must be
  // accepted without being read.
  const std::string description =
      "presentation\n  sound Bell bell.wav\n  sound \"Long tune\" tune.mp3\n  sound Midi song.mid\n"
      "page A\nelement MOVI\n  movie clip.mpg\n  movieflags 5\n"
      "element UNIV\n  playsound \"Long tune\"\n"
      "element PANO\n  panorama sky.jpg\n  view -30 -10 90\n  panoflags 0x2F\n  panospeed -20\n"
      "page B\nelement MOVI\n  linkmovie far.avi\n  movieflags 3\n"
      "element PANO\n  linkpanorama far.png\n";
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, dir.string(), LoadFile, block.Address(), &error), kSuccess) << error;
  const uint8_t* appl = FindChunk(block, kTagAPPL);
  const uint8_t* list = QueryTagParamExists(appl, ids::kApplSoundList);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(CountDescList(list), 3);
  const struct {
    const char* name;
    uint32_t kind;
    const char* file;
  } sounds[] = {{"Bell", 0x100, "bell.wav"}, {"Long tune", 0x102, "tune.mp3"}, {"Midi", 0x101, "song.mid"}};
  // The kind of a sound follows from its file name's extension: .wav gives 0x100, .mid gives 0x101
  // and .mp3 gives 0x102. The entries must keep the order of the description.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* desc = list + QueryDescListOffset(list, i);
    EXPECT_EQ(TextValue(QueryDescParamExists(desc, ids::kSoundProp0, kDescSound)),
              std::string(sounds[i].name) + std::string(1, '\0'));
    EXPECT_EQ(LoadLe32(QueryDescParamExists(desc, ids::kSoundProp1, kDescSound)), sounds[i].kind);
    EXPECT_EQ(TextValue(QueryDescParamExists(desc, ids::kSoundProp5, kDescSound)),
              std::string(sounds[i].file) + std::string(1, '\0'));
  }
  // 'playsound' has no property of its own: it is stored as a statement in the element's link. The
  // name stays quoted because it contains a blank, and the 21 characters with their zero make 22
  // bytes.
  EXPECT_EQ(TextValue(QueryTagParamExists(FindChunk(block, kTagUNIV), ids::kPropLink)),
            std::string("PlaySound \"Long tune\"", 22));

  const uint8_t* embeddedMovie = FindChunk(block, kTagMOVI);
  ASSERT_NE(embeddedMovie, nullptr);
  // TextValue serves for binary data too, since it goes by the stored length. The expected bytes
  // have no zero added, so the embedded movie must not gain a terminator.
  EXPECT_EQ(TextValue(QueryTagParamExists(embeddedMovie, ids::kMoviProp11)), std::string(movie.begin(), movie.end()));
  EXPECT_EQ(QueryTagParamDefault(embeddedMovie, ids::kMoviProp22, 0xDEAD), 5u);
  // The expected value is 0, so the default has to be something else; with a default of 0 a
  // missing property would pass unnoticed.
  EXPECT_EQ(QueryTagParamDefault(embeddedMovie, ids::kMoviProp23, 0xDEAD), 0u);
  const uint8_t* pano = FindChunk(block, kTagPANO);
  ASSERT_NE(pano, nullptr);
  EXPECT_EQ(TextValue(QueryTagParamExists(pano, ids::kPanoProp17)), std::string(picture.begin(), picture.end()));
  // Negative angles and speeds are stored as 32-bit two's complement, for example -30 as
  // 0xFFFFFFE2. The first entry, 0, marks the panorama as embedded; the linked one further down
  // has 0x1000 there.
  const struct {
    uint32_t id;
    uint32_t value;
  } panoValues[] = {{ids::kPanoProp16, 0},
                    {ids::kPanoProp12, static_cast<uint32_t>(-30)},
                    {ids::kPanoProp13, static_cast<uint32_t>(-10)},
                    {ids::kPanoProp14, 90},
                    {ids::kPanoProp11, 0x2F},
                    {ids::kPanoProp18, static_cast<uint32_t>(-20)}};
  for (const auto& v : panoValues) EXPECT_EQ(QueryTagParamDefault(pano, v.id, 0xDEAD), v.value) << v.id;

  // The linked ones, on page B: the file's name and the storage that says so.
  OwnedBlock linked;
  // The linked media are built again on their own because FindChunk returns the first chunk of a
  // tag, which in the presentation above is the embedded one on page A.
  ASSERT_EQ(BuildPresentationFromText("presentation\npage B\nelement MOVI\n  linkmovie far.avi\n  movieflags 3\n"
                                      "element PANO\n  linkpanorama far.png\n",
                                      "", LoadFile, linked.Address(), &error),
            kSuccess)
      << error;
  const uint8_t* linkedMovie = FindChunk(linked, kTagMOVI);
  EXPECT_EQ(TextValue(QueryTagParamExists(linkedMovie, ids::kMoviProp11)), std::string("far.avi", 8));
  EXPECT_EQ(QueryTagParamDefault(linkedMovie, ids::kMoviProp22, 0), 3u);
  // The same property was 0 for the embedded movie: 0x1000 tells a reader that the bytes in
  // kMoviProp11 are a file name and not the movie.
  EXPECT_EQ(QueryTagParamDefault(linkedMovie, ids::kMoviProp23, 0), 0x1000u);
  const uint8_t* linkedPano = FindChunk(linked, kTagPANO);
  EXPECT_EQ(TextValue(QueryTagParamExists(linkedPano, ids::kPanoProp17)), std::string("far.png", 8));
  EXPECT_EQ(QueryTagParamDefault(linkedPano, ids::kPanoProp16, 0), 0x1000u);
  fs::remove_all(dir);
}

// Inside quotes \n is a line break as presentations write it (CR LF), \t a tab, \" and \\ themselves.
TEST(MkqdkTest, EscapesOfQuotedTexts) {
  OwnedBlock block;
  std::string error;
  // The backslashes are doubled for C++; the builder itself sees a\nb\tc\"d\\e between the quotes.
  ASSERT_EQ(BuildPresentationFromText("presentation\n  title \"a\\nb\\tc\\\"d\\\\e\"\npage P\n", "", LoadFile,
                                      block.Address(), &error),
            kSuccess)
      << error;
  // The ten bytes are a, CR, LF, b, tab, c, a quote, d, a backslash and e: the one escape \n
  // becomes two bytes, and the other escapes become one each. The terminating zero comes on top.
  EXPECT_EQ(TextValue(QueryTagParamExists(FindChunk(block, kTagAPPL), kPropName)),
            std::string("a\r\nb\tc\"d\\e", 10) + std::string(1, '\0'));
}

// Runs descriptions that must be refused and compares each message as a whole, so a change of
// wording in the builder has to be repeated here. Limits are probed just outside their range, such
// as the speeds 0 and 26 around 1 to 25, or the pitch 91 above 90.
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
      // An element before any page: named at its own line, also when it is the last record.
      {"presentation\n  title T\nelement UNIV\n  left 0.0\npage A\n",
       "line 3: element before any page: an element belongs to the page above it (write 'page NAME' first)"},
      {"presentation\nelement UNIV\n",
       "line 2: element before any page: an element belongs to the page above it (write 'page NAME' first)"},
      {"presentation\n  text x y\n", "line 2: 'text' takes a property number and a word: 'x' is no 32-bit number"},
      {"presentation\npage A\nelement LINE\n  polygon 1 2 3 4 5\n",
       "line 4: 'polygon' takes at least 6 numbers in pairs, not 5"},
      {"presentation\npage A\nelement LINE\n  polygon 1 2 3 4 5 x\n", "line 4: bad point"},
      {"presentation\npage A\nelement TEXT\n  picture a.jpg\n",
       "line 4: 'picture' cannot be used in an element TEXT (it belongs to an element IMAG)"},
      {"presentation\n\n  frobnicate", "line 3: unknown keyword 'frobnicate' (mkqdk --help lists them)"},
      {"presentation\n  title \"Pfeil \u2192\"\n",
       "line 2: the character U+2192 has no place in Windows-1252, the code page of presentations"},
      {"presentation\npage A\nelement TEXT\n  align middle\n",
       "line 4: 'align' takes left, right or centre and optionally scroll, not 'middle'"},
      {"presentation\npage A\nelement TEXT\n  align left right\n",
       "line 4: 'align' takes one of left, right and centre"},
      {"presentation\npage A\nelement TEXT\n  shadow 0x808080 2 2\n",
       "line 4: 'shadow' takes fractions of the page with a point (such as 0.02), not '2'"},
      {"presentation\npage A\nelement UNIV\n  textcolor 0xFF\n",
       "line 4: 'textcolor' cannot be used in an element UNIV (it belongs to an element TEXT or SCRO)"},
      // Names of pages: checked once the whole presentation is read.
      {"presentation\n  start Two\npage One\n", "line 2: start page 'Two' is no page of the presentation"},
      {"presentation\n  start one\npage One\n",
       "line 2: start page 'one' is no page of the presentation (there is 'One'; names are compared exactly)"},
      {"presentation\npage One\n  background Paper\n",
       "line 3: background page 'Paper' is no page of the presentation"},
      {"presentation\npage One\nelement UNIV\n  link one\n",
       "line 4: link 'one' is no page of the presentation (there is 'One'; names are compared exactly)"},
      {"presentation\npage One\nelement UNIV\n  link Nowhere\n",
       "line 4: link 'Nowhere' is no page of the presentation and no command"},
      // Place and size: whole pixels for the presentation, fractions with a point for elements.
      {"presentation\npage A\nelement UNIV\n  width 1\n",
       "line 4: 'width 1': an element's place and size are fractions of the page; write 1.0 for 1 times the page"},
      {"presentation\npage A\nelement UNIV\n  left 0\n  top 2\n",
       "line 5: 'top 2': an element's place and size are fractions of the page; write 2.0 for 2 times the page"},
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
      // Links with a transition: the effect, the speed and the page.
      {"presentation\npage A\nelement UNIV\n  link A swirl\n",
       "line 4: 'link' transition 'swirl' is none of none, stripeshorz, stripesvert, fade, cubes, shades, "
       "shadesdown, shadesup, shadesleft, shadesright, blend, blenddown, blendup, blendleft, blendright, openhorz, "
       "openvert, closehorz, closevert, pixel"},
      {"presentation\npage A\nelement UNIV\n  link A fade 26\n",
       "line 4: 'link' speed is slower, slow, normal, fast, faster or a number from 1 to 25, not '26'"},
      {"presentation\npage A\nelement UNIV\n  link A fade 0\n",
       "line 4: 'link' speed is slower, slow, normal, fast, faster or a number from 1 to 25, not '0'"},
      {"presentation\npage A\nelement UNIV\n  link A fade quick\n",
       "line 4: 'link' speed is slower, slow, normal, fast, faster or a number from 1 to 25, not 'quick'"},
      {"presentation\npage A\nelement UNIV\n  link B cubes fast\n",
       "line 4: link page 'B' is no page of the presentation"},
      {"presentation\npage A\nelement UNIV\n  link a cubes\n",
       "line 4: link page 'a' is no page of the presentation (there is 'A'; names are compared exactly)"},
      {"presentation\npage A\nelement UNIV\n  link A fade fast now\n", "line 4: 'link' takes 1 to 3 words, not 4"},
      {"presentation\n  keyedpassword\n",
       "line 2: 'keyedpassword': a presentation with the keyed start password cannot be written (its pages would "
       "need keys that no player has); use passwordbytes"},
      // A per-language text over a number: the number is no descriptor to add a text to.
      {"presentation\npage A\nelement UNIV\n  width 0.5\n  texts 9 x\n",
       "line 5: property 9 is no descriptor of this record"},
      // Borders: their type, a width with a point, and only around rectangles.
      {"presentation\npage A\nelement UNIV\n  border 0x150 0.01 0 0\n",
       "line 4: 'border' type is one of 0x100, 0x200, ... 0x900, not '0x150'"},
      {"presentation\npage A\nelement UNIV\n  border 0xA00 0.01 0 0\n",
       "line 4: 'border' type is one of 0x100, 0x200, ... 0x900, not '0xA00'"},
      {"presentation\npage A\nelement UNIV\n  border 0 0.01 0 0\n",
       "line 4: 'border' type is one of 0x100, 0x200, ... 0x900, not '0'"},
      {"presentation\npage A\nelement UNIV\n  border 0x100 2 0 0\n",
       "line 4: 'border' takes fractions of the page with a point (such as 0.02), not '2'"},
      {"presentation\npage A\nelement UNIV\n  border 0x100 0.01 0 0\n  circle 0.5 0.5 0.1 0.1\nelement UNIV\n",
       "line 4: a border is drawn only around a rectangle; this element is a circle or polygon"},
      {"presentation\npage A\nelement UNIV\n  polygon 0.1 0.1 0.5 0.1 0.3 0.5\n  border 0x300 0.01 0 0\n",
       "line 5: a border is drawn only around a rectangle; this element is a circle or polygon"},
      // Movies, sounds and panoramas.
      {"presentation\npage A\nelement MOVI\n  movie none.mpg\n", "line 4: cannot read none.mpg"},
      {"presentation\npage A\nelement PANO\n  movieflags 1\n",
       "line 4: 'movieflags' cannot be used in an element PANO (it belongs to an element MOVI)"},
      {"presentation\n  sound Bell bell.ogg\npage A\n",
       "line 2: sound 'Bell': bell.ogg is no sound the player plays (.wav, .mp3, .mid, .mpa ...)"},
      {"presentation\n  sound Bell a.wav\n  sound Bell b.mp3\npage A\n",
       "line 3: sound 'Bell' is already in the sound list"},
      {"presentation\npage A\n  sound Bell a.wav\n",
       "line 3: 'sound' cannot be used in a page record (it belongs to the presentation record)"},
      {"presentation\n  sound Bell a.wav\npage A\nelement UNIV\n  playsound Gong\n",
       "line 5: playsound 'Gong' is no sound of the presentation (sound NAME FILE adds one)"},
      {"presentation\n  sound Bell a.wav\npage A\nelement UNIV\n  playsound bell\n",
       "line 5: playsound 'bell' is no sound of the presentation (there is 'Bell'; names are compared exactly)"},
      {"presentation\npage A\nelement PANO\n  view 0 91 100\n",
       "line 4: 'view' is a yaw from -359 to 359, a pitch from -90 to 90 and a field of view from 1 to 179 degrees"},
      {"presentation\npage A\nelement PANO\n  view 360 0 100\n",
       "line 4: 'view' is a yaw from -359 to 359, a pitch from -90 to 90 and a field of view from 1 to 179 degrees"},
      {"presentation\npage A\nelement PANO\n  view 0 0 180\n",
       "line 4: 'view' is a yaw from -359 to 359, a pitch from -90 to 90 and a field of view from 1 to 179 degrees"},
      {"presentation\npage A\nelement PANO\n  view 0.5 0 100\n", "line 4: 'view' takes whole degrees, not '0.5'"},
      {"presentation\npage A\nelement PANO\n  panospeed 1.5\n",
       "line 4: 'panospeed' takes a whole number of tenths of a degree, not '1.5'"},
  };
  for (const Case& c : cases) {
    OwnedBlock block;
    std::string error;
    EXPECT_NE(BuildPresentationFromText(c.text, "", LoadFile, block.Address(), &error), kSuccess) << c.text;
    // A refused description must leave the caller's pointer null, so that there is no half-built
    // block to free or to use by mistake.
    EXPECT_EQ(block.Get(), nullptr);
    EXPECT_EQ(error, c.message) << c.text;
  }
}

// A link with a transition becomes the statement that shows the page with that effect and speed;
// every effect word names the script constant of its effect number.
TEST(MkqdkTest, LinkWithATransitionShowsThePage) {
  // The first text is what follows the word 'link', the second the statement expected in the
  // property. Without a speed the statement gets ANIM_SPEED_NORMAL, speed words become their
  // constants, and a number is written in decimal, so 0x19 becomes 25.
  struct Case {
    const char* link;
    const char* statement;
  } cases[] = {
      {"B fade", "ShowPage \"B\", ANIM_FADE, ANIM_SPEED_NORMAL"},
      {"B cubes fast", "ShowPage \"B\", ANIM_CUBES, ANIM_SPEED_FAST"},
      {"\"Page Two\" blendleft 7", "ShowPage \"Page Two\", ANIM_BLENDLEFT, 7"},
      {"B pixel slower", "ShowPage \"B\", ANIM_PIXEL, ANIM_SPEED_SLOWER"},
      {"B none faster", "ShowPage \"B\", ANIM_NONE, ANIM_SPEED_FASTER"},
      {"B shadesup 0x19", "ShowPage \"B\", ANIM_SHADESUP, 25"},
  };
  for (const Case& c : cases) {
    // Both B and "Page Two" exist in each description, because a link to an unknown page would be
    // refused before any statement could be compared.
    const std::string description =
        std::string("presentation\npage A\nelement UNIV\n  link ") + c.link + "\npage B\npage \"Page Two\"\n";
    OwnedBlock block;
    std::string error;
    ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
    EXPECT_EQ(TextValue(QueryTagParamExists(FindChunk(block, kTagUNIV), ids::kPropLink)),
              std::string(c.statement) + std::string(1, '\0'))
        << c.link;
  }
  // The effect numbers of the page transitions by their words.
  const std::pair<const char*, int32_t> effects[] = {
      {"none", 0},      {"stripeshorz", 1}, {"stripesvert", 2}, {"fade", 3},        {"cubes", 4},
      {"shades", 5},    {"shadesdown", 5},  {"shadesup", 6},    {"shadesleft", 7},  {"shadesright", 8},
      {"blend", 9},     {"blenddown", 9},   {"blendup", 10},    {"blendright", 11}, {"blendleft", 12},
      {"openhorz", 13}, {"openvert", 14},   {"closehorz", 15},  {"closevert", 16},  {"pixel", 17},
  };
  // Two words may share a number: shades and shadesdown are both 5, blend and blenddown both 9.
  // The numbers do not follow one pattern either: left comes before right for the shades (7, 8)
  // but after it for the blends (12, 11).
  for (const auto& [word, number] : effects) {
    const std::string description = std::string("presentation\npage A\nelement UNIV\n  link A ") + word + "\n";
    OwnedBlock block;
    std::string error;
    ASSERT_EQ(BuildPresentationFromText(description, "", LoadFile, block.Address(), &error), kSuccess) << error;
    const std::string statement = TextValue(QueryTagParamExists(FindChunk(block, kTagUNIV), ids::kPropLink));
    // The effect is the first ANIM_ word of the statement, ahead of the speed. For 'fade' the
    // statement is ShowPage "A", ANIM_FADE, ANIM_SPEED_NORMAL, and the text from there to the next
    // comma is ANIM_FADE.
    const size_t start = statement.find("ANIM_");
    ASSERT_NE(start, std::string::npos) << word;
    const std::string constant = statement.substr(start, statement.find(',', start) - start);
    // Looking the name up in the script's own constant table ties the two together: the word must
    // lead to a constant that scripts know, and that constant must have the expected effect
    // number.
    const script::ScriptConstantEntry* found = nullptr;
    for (const script::ScriptConstantEntry& e : script::kScriptConstantTable) {
      if (constant == e.name) found = &e;
    }
    ASSERT_NE(found, nullptr) << constant;
    EXPECT_EQ(found->value, number) << word;
  }
}

// Fonts of Debian's packages, with the full names that fontconfig's fc-scan gives them.
struct SystemFont {
  const char* path;
  const char* face;
};
// The order matters: TextFontsAreEmbeddedOrInstalled takes the entry at index 2 and expects the
// face Liberation Mono Bold.
constexpr SystemFont kSystemFonts[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "DejaVu Serif Bold"},
    {"/usr/share/fonts/truetype/liberation/LiberationMono-Bold.ttf", "Liberation Mono Bold"},
};

// The font as the first of a collection: the collection's head, then the font with its table
// offsets moved by the head's size.
std::string AsCollection(std::string font) {
  // The head is four fields of four bytes: the tag ttcf, the version, the number of fonts (1) and
  // the offset of the first font. That offset is 0x10, the size of the head itself.
  constexpr uint32_t kHead = 16;
  // The number of tables is a big-endian 16-bit value at offset 4 of the font's header.
  const uint32_t tables = LoadBe16(font.data() + 4);
  for (uint32_t i = 0; i < tables && 12 + i * 16 + 16 <= font.size(); ++i) {
    // The header takes 12 bytes and each table record 16, with the table's offset 8 bytes into its
    // record; for the first table that is byte 20.
    char* offset = font.data() + 12 + i * 16 + 8;
    // Table offsets count from the start of the file and not from the font, so putting 16 bytes in
    // front moves every table by 16. The font was passed by value, so the caller's bytes stay as
    // they were.
    StoreBe32(offset, LoadBe32(offset) + kHead);
  }
  // The pieces are built with explicit lengths because they contain zero bytes, at which a plain
  // literal would end.
  std::string head =
      std::string("ttcf") + std::string("\0\1\0\0", 4) + std::string("\0\0\0\1", 4) + std::string("\0\0\0\x10", 4);
  return head + font;
}

TEST(MkqdkTest, FontFaceNamesAsTheFontManagerReadsThem) {
  for (const SystemFont& f : kSystemFonts) {
    std::string bytes;
    // GTEST_SKIP returns from the test, so a machine without one of these fonts reports a skip and
    // not a failure.
    if (!ReadFileInto(f.path, &bytes)) GTEST_SKIP() << f.path << " is not installed";
    std::string face;
    ASSERT_TRUE(ReadFontFaceName(bytes.data(), bytes.size(), &face)) << f.path;
    EXPECT_EQ(face, f.face);
    // Cleared so that the name from the plain font cannot pass for the one read from the
    // collection.
    face.clear();
    const std::string collection = AsCollection(bytes);
    ASSERT_TRUE(ReadFontFaceName(collection.data(), collection.size(), &face)) << f.path;
    EXPECT_EQ(face, f.face);
    // Every cut of the file gives no name or the whole one.
    for (size_t n = 0; n < bytes.size(); n += n < 4096 ? 1 : 97) {
      std::string cut;
      // The cut lengths go up by 1 through the first 4096 bytes, where the header and the table
      // records lie, and then by 97 to keep the run short. Failing is allowed for a cut file;
      // giving a shortened or garbled name is not.
      if (ReadFontFaceName(bytes.data(), n, &cut)) {
        EXPECT_EQ(cut, f.face) << n;
      }
    }
  }
  std::string face;
  // Each input is broken in its own way: empty, a collection tag with nothing after it, a
  // collection of 0 fonts, 64 bytes of FF, and a font header that announces 0x40 tables but ends
  // after six bytes.
  for (const std::string& bytes : {std::string(), std::string("ttcf"), std::string("ttcf\0\1\0\0\0\0\0\0", 12),
                                   std::string(64, '\xFF'), std::string("\0\1\0\0\0\x40", 6)}) {
    EXPECT_FALSE(ReadFontFaceName(bytes.data(), bytes.size(), &face)) << bytes.size();
  }
}

// A text's font is one installed for the player or one embedded in the presentation (by its face
// name, without case); otherwise the line says which faces are installed.
TEST(MkqdkTest, TextFontsAreEmbeddedOrInstalled) {
  const SystemFont& embedded = kSystemFonts[2];
  if (!fs::exists(embedded.path)) GTEST_SKIP() << embedded.path << " is not installed";
  // A fixed list takes the place of the machine's own fonts, so the outcome and the faces listed
  // in the messages are the same everywhere. The font to embed is deliberately not in it.
  const std::vector<std::string> installed = {"DejaVu Sans", "Liberation Serif"};
  // The cases separate the two ways to be accepted: DejaVu Sans passes through the list in either
  // case of letters, and Liberation Mono Bold passes only when embedded. Arial is refused although
  // another font is embedded, so embedding one font does not switch the check off.
  struct Case {
    const char* font;
    bool embed;
    const char* message;  // null: built
  } cases[] = {
      {"\"DejaVu Sans\"", false, nullptr},
      {"\"dejavu sans\"", false, nullptr},
      {"\"Liberation Mono Bold\"", true, nullptr},
      {"\"Liberation Mono Bold\"", false,
       "line 6: font 'Liberation Mono Bold' is neither embedded (embed NAME FILE.ttf) nor installed (installed: "
       "DejaVu Sans, Liberation Serif)"},
      {"Arial", true,
       "line 6: font 'Arial' is neither embedded (embed NAME FILE.ttf) nor installed (installed: DejaVu Sans, "
       "Liberation Serif)"},
  };
  for (const Case& c : cases) {
    const std::string description = std::string("presentation\n") +
                                    (c.embed ? std::string("embed mono.ttf ") + embedded.path : "# no embedded font") +
                                    "\npage A\nelement TEXT\n  texts 22 Hallo\n  textfont 20 " + c.font + "\n";
    OwnedBlock block;
    std::string error;
    const StatusCode built =
        BuildPresentationFromText(description, "", LoadFile, block.Address(), &error, nullptr, &installed);
    if (c.message == nullptr) {
      EXPECT_EQ(built, kSuccess) << c.font << ": " << error;
    } else {
      EXPECT_NE(built, kSuccess) << c.font;
      EXPECT_EQ(error, c.message);
    }
    // Without a list of installed fonts the fonts are not checked.
    OwnedBlock unchecked;
    // The same description must build without the list, even for the cases that were refused
    // above.
    EXPECT_EQ(BuildPresentationFromText(description, "", LoadFile, unchecked.Address(), &error), kSuccess) << error;
  }
}

}  // namespace
