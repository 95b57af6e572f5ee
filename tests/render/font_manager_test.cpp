// Font manager: registry order and superseding, the 16-slot cache with eviction and uncached sharing,
// the "Arial" fallback, the TrueType reader's cache hooks, the rich text's font services, character
// sets, the case-pair table and the case mapping.
#include "render/font_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/codepages.h"
#include "render/rtf.h"
#include "tests/render/text_test_fonts.h"
#include "tests/support/files.h"

using namespace base;
using namespace render;
using namespace tests;

namespace {

using text_test::BoxFont;
using text_test::Folder;
using text_test::TestFolderLister;
using text_test::WithSeparator;

class FontManagerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this even after a failed ASSERT, and before the members are destroyed, so the
  // manager is shut down while the font folders still exist.
  void TearDown() override { TermFonts(); }

  // Fonts "Face 0" .. "Face n-1" in the program folder, started.
  void StartWithFaces(int n) {
    // The names are plain ASCII, so widening them char by char gives valid UTF-16. With n = 0 the
    // manager starts on an empty folder.
    for (int i = 0; i < n; ++i) {
      const std::string name = "Face " + std::to_string(i);
      WriteFileBytes(program_.Path() / ("f" + std::to_string(i) + ".ttf"),
                     BoxFont(std::u16string(name.begin(), name.end())));
    }
    lister_ = std::make_unique<TestFolderLister>(WithSeparator(program_.Path()), "");
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(InitFonts(lister_.get()), kSuccess);
  }

  Folder program_;
  Folder system_;
  std::unique_ptr<TestFolderLister> lister_;
};

TEST_F(FontManagerTest, ProgramFolderComesBeforeSystemFolder) {
  // The second argument of BoxFont shows up in the glyph count, 3 plus its value. The tests use
  // this to tell which of two files with the same face was opened: 4 glyphs here, 5 for the
  // system's file.
  WriteFileBytes(program_.Path() / "alpha.ttf", BoxFont(u"Alpha", 1));
  WriteFileBytes(system_.Path() / "alpha.ttf", BoxFont(u"Alpha", 2));
  WriteFileBytes(system_.Path() / "beta.ttf", BoxFont(u"Beta"));
  // Starts like a TrueType file that announces nine tables and then ends. It must be skipped
  // without stopping the start-up.
  WriteFileBytes(system_.Path() / "broken.ttf", std::vector<uint8_t>{0, 1, 0, 0, 0, 9});
  // A valid font under a wrong extension: it is the file name that keeps Gamma out.
  WriteFileBytes(system_.Path() / "notes.txt", BoxFont(u"Gamma"));
  // The system folder given without its trailing separator: the manager adds it.
  TestFolderLister lister(WithSeparator(program_.Path()), system_.Path().string());
  ASSERT_EQ(InitFonts(&lister), kSuccess);
  // Both Alpha files are registered, with Beta as the third. A duplicate face is not dropped; the
  // lookup below simply finds the program folder's entry first.
  EXPECT_EQ(RegisteredFontCount(), 3u);
  char path[kMaxPathLength];
  uint32_t entry = 0;
  ASSERT_EQ(FindRegisteredFont("ALPHA", path, &entry), kSuccess);
  EXPECT_EQ(std::string(path), program_.File("alpha.ttf"));
  EXPECT_EQ(FindRegisteredFont("Gamma", path, nullptr), kFail);
  TrueTypeFont* font = nullptr;
  ASSERT_EQ(OpenFontByName("alpha", &font), kSuccess);
  EXPECT_EQ(font->numGlyphs, 4u);
  // ReleaseFont takes the address of the pointer and clears it, so the caller cannot go on using a
  // font it has given back.
  ReleaseFont(&font);
  EXPECT_EQ(font, nullptr);

  std::vector<std::string> names;
  // The lambda captures nothing, so that it converts to a plain function pointer, and the vector
  // travels through the user argument. Returning 1 lets the enumeration go on.
  EnumRegisteredFonts(
      [](const char* face, uint32_t kind, int32_t index, void* user) -> int32_t {
        auto* out = static_cast<std::vector<std::string>*>(user);
        EXPECT_EQ(kind, kNameKindUnicode);
        EXPECT_EQ(index, static_cast<int32_t>(out->size()));
        out->push_back(face);
        return 1;
      },
      &names);
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Alpha");
  char notice[64];
  ASSERT_EQ(GetRegisteredFontNotice("Beta", notice, sizeof notice), kSuccess);
  EXPECT_STREQ(notice, "Notice of Beta");
}

TEST_F(FontManagerTest, PresentationFontReplacesInstalledFace) {
  WriteFileBytes(program_.Path() / "alpha.ttf", BoxFont(u"Alpha", 1));
  TestFolderLister lister(WithSeparator(program_.Path()), "");
  ASSERT_EQ(InitFonts(&lister), kSuccess);
  TrueTypeFont* before = nullptr;
  ASSERT_EQ(OpenFontByName("Alpha", &before), kSuccess);
  EXPECT_EQ(before->numGlyphs, 4u);

  // A presentation file with the font's bytes 1000 bytes into it.
  std::vector<uint8_t> presentation(1000, 0x5A);
  // Seven more than the basic 3 glyphs, so the embedded Alpha has 10 against the 4 of the
  // installed one.
  const std::vector<uint8_t> font = BoxFont(u"Alpha", 7);
  presentation.insert(presentation.end(), font.begin(), font.end());
  const std::string presentationPath = system_.File("show.qdk");
  WriteFileBytes(presentationPath, presentation);
  MemoryByteSource source(presentation.data(), presentation.size());
  // The offset counts from the start of the file. At offset 3 there are only filler bytes, so the
  // next call is refused and leaves the first registration in force.
  ASSERT_EQ(RegisterPresentationFont(presentationPath.c_str(), source, 1000), kSuccess);
  EXPECT_EQ(RegisterPresentationFont(presentationPath.c_str(), source, 3), kFail);  // not a font there

  char path[kMaxPathLength];
  uint32_t entry = 0;
  ASSERT_EQ(FindRegisteredFont("alpha", path, &entry), kSuccess);
  EXPECT_EQ(std::string(path), presentationPath);
  FontRegistryEntry view{};
  // The installed Alpha keeps entry 0 and is only marked as superseded.
  ASSERT_TRUE(GetRegistryEntry(0, &view));
  EXPECT_EQ(view.source, kFontSourceSuperseded);
  ASSERT_TRUE(GetRegistryEntry(entry, &view));
  EXPECT_EQ(view.source, kFontSourcePresentation);
  EXPECT_EQ(view.offset, 1000u);

  TrueTypeFont* after = nullptr;
  // The installed Alpha is still open and was cached under this very name, but opening by name
  // must now reach the presentation's font. The two pointers live side by side until their holders
  // release them.
  ASSERT_EQ(OpenFontByName("Alpha", &after), kSuccess);
  EXPECT_EQ(after->numGlyphs, 10u);
  EXPECT_NE(after, before);
  EXPECT_EQ(before->numGlyphs, 4u);  // the old font still serves its holder
  ReleaseFont(&after);
  ReleaseFont(&before);
}

TEST_F(FontManagerTest, SeventeenthReferencedFaceIsSharedUncached) {
  StartWithFaces(18);
  std::vector<TrueTypeFont*> held(16);
  // Keeping the references fills the cache with fonts that may not be evicted. In a fresh cache
  // face i lands in slot i, and the part on slot 3 below depends on that.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(OpenFontByName(("Face " + std::to_string(i)).c_str(), &held[i]), kSuccess);
  // Without a buffer the call answers a count, 16 here. With one it answers 1 for a slot it could
  // name and 0 for index 16, the first past the end.
  EXPECT_EQ(GetCachedFontName(0, nullptr), 16);
  TrueTypeFont* extra = nullptr;
  TrueTypeFont* again = nullptr;
  ASSERT_EQ(OpenFontByName("Face 16", &extra), kSuccess);
  // No slot can be freed, so both openings share one font outside the cache, counted by
  // references. The first release must leave it alive for the other holder.
  ASSERT_EQ(OpenFontByName("face 16", &again), kSuccess);
  EXPECT_EQ(extra, again);  // shared by path and offset
  EXPECT_TRUE(FontManagerHoldsFont(extra));
  for (uint32_t i = 0; i < kFontCacheSlots; ++i) EXPECT_NE(GetFontCacheSlot(i)->font, extra);
  ReleaseFont(&again);
  EXPECT_TRUE(FontManagerHoldsFont(extra));  // one reference left
  EXPECT_EQ(extra->numGlyphs, 3u);
  ReleaseFont(&extra);

  // Slot 3 is given back and used less than the others: the next new face takes it.
  TrueTypeFont* second = nullptr;
  // Opening and releasing raises the use counts of the other slots but leaves their held
  // references in place. Slot 3 is then the least used and, once released, the only one without a
  // reference.
  for (int i = 0; i < 16; ++i) {
    if (i == 3) continue;
    ASSERT_EQ(OpenFontByName(("Face " + std::to_string(i)).c_str(), &second), kSuccess);
    ReleaseFont(&second);
  }
  ReleaseFont(&held[3]);
  TrueTypeFont* fresh = nullptr;
  ASSERT_EQ(OpenFontByName("Face 17", &fresh), kSuccess);
  EXPECT_EQ(GetFontCacheSlot(3)->font, fresh);
  EXPECT_STREQ(GetFontCacheSlot(3)->faceName, "Face 17");
  // The slot starts over with a single reference, carrying nothing over from Face 3.
  EXPECT_EQ(GetFontCacheSlot(3)->refCount, 1);
  char name[kFontSlotNameSize];
  ASSERT_EQ(GetCachedFontName(3, name), 1);
  EXPECT_STREQ(name, "Face 17");
  EXPECT_EQ(GetCachedFontName(16, name), 0);
  ReleaseFont(&fresh);
  for (int i = 0; i < 16; ++i) {
    // held[3] was given back above and is null by now.
    if (i != 3) ReleaseFont(&held[i]);
  }
}

TEST_F(FontManagerTest, CachedFontStaysOpenAtZeroReferences) {
  StartWithFaces(2);
  TrueTypeFont* font = nullptr;
  ASSERT_EQ(OpenFontByName("Face 0", &font), kSuccess);
  // ReleaseFont clears the pointer passed to it, so a second one is needed to look at the font
  // afterwards.
  TrueTypeFont* copy = font;
  ReleaseFont(&font);
  EXPECT_EQ(GetFontCacheSlot(0)->refCount, 0);
  CloseFont(copy);  // the cache holds it: not freed
  EXPECT_EQ(copy->numGlyphs, 3u);
  // The reader asks the cache first.
  TrueTypeFont* viaReader = nullptr;
  // The path leads nowhere, so success with the same pointer proves that the cached font was
  // returned before any file was tried. The face is matched without regard to case.
  ASSERT_EQ(OpenTrueTypeFont("FACE 0", "no such file", 0, &viaReader), kSuccess);
  EXPECT_EQ(viaReader, copy);
  EXPECT_EQ(GetFontCacheSlot(0)->refCount, 1);
  // One use for each of the two openings. Releasing lowers the reference count but not this one.
  EXPECT_EQ(GetFontCacheSlot(0)->useCount, 2);
  ReleaseFont(&viaReader);
}

TEST_F(FontManagerTest, UnknownFaceFallsBackToArial) {
  StartWithFaces(1);
  TrueTypeFont* font = nullptr;
  // No Arial is registered yet, so the fallback has nothing to open either.
  EXPECT_EQ(OpenFontByName("Nowhere", &font), kFail);
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(OpenFontByName(nullptr, &font), kInvalidArg);
  // The folders are read by InitFonts, so a font file added later is seen only after a restart of
  // the manager.
  TermFonts();
  WriteFileBytes(program_.Path() / "arial.ttf", BoxFont(u"Arial", 5));
  ASSERT_EQ(InitFonts(lister_.get()), kSuccess);
  ASSERT_EQ(OpenFontByName("Nowhere", &font), kSuccess);
  EXPECT_EQ(font->numGlyphs, 8u);
  // Keeping the requested name means the next request for Nowhere can be met from the cache,
  // without searching and falling back again.
  EXPECT_STREQ(GetFontCacheSlot(0)->faceName, "Nowhere");  // cached under the requested name
  ReleaseFont(&font);
}

// The system's substitutes name faces by other fonts: only faces that no font has, only with a
// registered substitute; the fallback face itself may come from one.
TEST_F(FontManagerTest, SubstitutesStandInForFacesThatNoFontHas) {
  WriteFileBytes(program_.Path() / "sans.ttf", BoxFont(u"Liberation Sans", 1));
  WriteFileBytes(program_.Path() / "serif.ttf", BoxFont(u"Liberation Serif", 2));
  WriteFileBytes(program_.Path() / "courier.ttf", BoxFont(u"Courier New", 3));
  TestFolderLister lister(WithSeparator(program_.Path()), "");
  // Helvetica leads to Arial, which is itself registered through the substitute listed before it.
  lister.substitutes = {{"Arial", "Liberation Sans"},
                        {"Times New Roman", "liberation serif"},  // faces compare without case
                        {"Courier New", "Liberation Sans"},       // a font of its own wins
                        {"Symbol", "Nowhere"},                    // no such substitute
                        {"Helvetica", "Arial"}};                  // a substitute registered by another
  ASSERT_EQ(InitFonts(&lister), kSuccess);
  // The three font files plus Arial, Times New Roman and Helvetica. Courier New already has a font
  // of its own, and the substitute for Symbol is not registered, so neither adds an entry.
  EXPECT_EQ(RegisteredFontCount(), 6u);
  const struct {
    const char* face;
    // Counts as BoxFont gives them: 4 is Liberation Sans, 5 Liberation Serif and 6 the real
    // Courier New.
    uint32_t glyphs;  // 0: not found
  } cases[] = {{"Arial", 4}, {"TIMES NEW ROMAN", 5}, {"Courier New", 6}, {"Symbol", 0}, {"Helvetica", 4}};
  for (const auto& c : cases) {
    char path[kMaxPathLength];
    const bool found = FindRegisteredFont(c.face, path, nullptr) == kSuccess;
    EXPECT_EQ(found, c.glyphs != 0) << c.face;
    if (!found) continue;
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenFontByName(c.face, &font), kSuccess) << c.face;
    EXPECT_EQ(font->numGlyphs, c.glyphs) << c.face;
    ReleaseFont(&font);
  }
  // A face without font or substitute falls back to Arial, here Liberation Sans under that name.
  TrueTypeFont* font = nullptr;
  ASSERT_EQ(OpenFontByName("Nowhere", &font), kSuccess);
  EXPECT_EQ(font->numGlyphs, 4u);
  ReleaseFont(&font);
}

TEST_F(FontManagerTest, RichTextOpensAndReleasesThroughTheManager) {
  StartWithFaces(2);
  RtfContext context{FontManagerRtfServices(), 0};
  RichTextDocument document{};
  const char rtf[] = "{\\rtf1{\\fonttbl{\\f0 Face 0;}{\\f1 Face 1;}}\\f1 Hello}";
  // The length leaves out the terminating zero of the string literal.
  ASSERT_EQ(ParseRtf(&context, rtf, sizeof rtf - 1, &document, nullptr), kRtfOk);
  ASSERT_EQ(RichTextFontCount(&document), 2u);
  EXPECT_NE(RichTextFontAt(&document, 1)->font, nullptr);
  // Parsing opens each font of the font table, even Face 0, which no text uses. The document owns
  // these references until FreeRichText gives them back, and the fonts then stay cached at zero.
  EXPECT_EQ(GetFontCacheSlot(0)->refCount, 1);
  EXPECT_EQ(GetFontCacheSlot(1)->refCount, 1);
  FreeRichText(&document);
  EXPECT_EQ(GetFontCacheSlot(0)->refCount, 0);
  EXPECT_EQ(GetFontCacheSlot(1)->refCount, 0);
}

TEST_F(FontManagerTest, EmbeddedRegistrationChecksItsArguments) {
  StartWithFaces(0);
  EXPECT_EQ(RegisterEmbeddedFont(nullptr, "x", 1, 0, 2), kInvalidArg);
  EXPECT_EQ(RegisterEmbeddedFont("", "x", 1, 0, 2), kInvalidArg);
  // This differs from the accepted call below only in its path of 400 characters, which is refused
  // instead of being cut short.
  EXPECT_EQ(RegisterEmbeddedFont("A", std::string(400, 'p').c_str(), 1, 0, 2), kInvalidArg);
  // Accepted although the test writes no file named x, so registering does not depend on opening
  // it.
  EXPECT_EQ(RegisterEmbeddedFont("A", "x", 1, 0, 2), kSuccess);
  // TearDown calls TermFonts once more after this, so a second call has to be harmless.
  TermFonts();
  EXPECT_EQ(RegisterEmbeddedFont("A", "x", 1, 0, 2), kFail);  // no registry outside InitFonts
}

struct CharsetCase {
  int32_t charset;
  uint8_t byte;
  // 0 stands for a byte that the code page leaves undefined.
  uint16_t expected;
};

TEST(CharsetToUnicode, MapsByTheCharsetsCodePage) {
  // Symbol fonts use no code page: the byte is added to 0xF000, so 0x41 becomes 0xF041. In the Mac
  // set 0xDB is still the currency sign, not the euro.
  const CharsetCase cases[] = {
      {161, 0xC1, 0x0391},                                                                 // Greek capital alpha
      {2, 0x41, 0xF041},                                                                   // symbol fonts
      {2, 0xB7, 0xF0B7},    {0, 0x41, 0x0041},   {0, 0x80, 0x20AC},                        // Windows-1252 euro
      {1, 0x9F, 0x0178},    {204, 0xC0, 0x0410},                                           // Windows-1251
      {238, 0x8A, 0x0160},                                                                 // Windows-1250
      {162, 0xD0, 0x011E},                                                                 // Windows-1254
      {177, 0xE0, 0x05D0},                                                                 // Windows-1255
      {178, 0xC7, 0x0627},                                                                 // Windows-1256
      {186, 0xC0, 0x0104},                                                                 // Windows-1257
      {77, 0xBD, 0x2126},                                                                  // the system's Mac Roman
      {77, 0xDB, 0x00A4},   {77, 0xF0, 0x0000},  {77, 0x80, 0x00C4}, {161, 0xAA, 0x0000},  // undefined in Windows-1253
      {1234, 0xE4, 0x00E4},                                                                // unknown sets read as 1252
  };
  for (const CharsetCase& c : cases) {
    // Preset to a value that no case expects, so that a result of 0 must really have been written.
    // Undefined bytes still report success.
    uint16_t ch = 0xFFFF;
    ASSERT_EQ(CharsetToUnicode(c.byte, &ch, c.charset), kSuccess);
    // Without the cast the byte would be printed as a character.
    EXPECT_EQ(ch, c.expected) << "charset " << c.charset << " byte " << int(c.byte);
  }
  EXPECT_EQ(CharsetToUnicode(0x41, nullptr, 0), kInvalidArg);
}

TEST(CasePairs, TableHas683PairsInCapitalOrder) {
  ASSERT_EQ(kCasePairCount, kCasePairTableSize);
  ASSERT_EQ(kCasePairCount, 683u);
  ASSERT_EQ(kCasePairsBySmallCount, 683u);
  EXPECT_EQ(kCasePairs[0].capital, 'A');
  EXPECT_EQ(kCasePairs[0].small, 'a');
  EXPECT_EQ(kCasePairs[kCasePairCount - 1].capital, 0xFF3A);
  EXPECT_EQ(kCasePairs[kCasePairCount - 1].small, 0xFF5A);
  // Strictly rising, so a capital occurs once at most and the table can be searched by halving.
  for (uint32_t i = 1; i < kCasePairCount; ++i) EXPECT_LT(kCasePairs[i - 1].capital, kCasePairs[i].capital);
  for (uint32_t i = 1; i < kCasePairsBySmallCount; ++i) {
    const CasePair& a = kCasePairs[kCasePairsBySmall[i - 1]];
    const CasePair& b = kCasePairs[kCasePairsBySmall[i]];
    // The second table holds indexes into the first, ordered by small letter. Where two capitals
    // share a small letter the lower index comes first, and this is what sends 0x01C6 to 0x01C4
    // and not to 0x01C5. The strict order also rules out an index appearing twice.
    EXPECT_TRUE(a.small < b.small || (a.small == b.small && kCasePairsBySmall[i - 1] < kCasePairsBySmall[i]));
  }
  // Small letters that fold are no pairs: the micro sign, long s and the combining iota.
  for (uint32_t i = 0; i < kCasePairCount; ++i) {
    EXPECT_NE(kCasePairs[i].capital, 0x00B5);
    EXPECT_NE(kCasePairs[i].capital, 0x017F);
    EXPECT_NE(kCasePairs[i].capital, 0x0345);
  }
}

struct CaseCase {
  uint32_t effects;
  uint16_t in;
  uint16_t out;
  uint32_t flags;
};

TEST(ApplyCaseMapping, MapsByTheFormatsEffects) {
  // Two rules to keep: small capitals set the reduced flag only when the letter really changes, so
  // 'A' stays at full size, and superscript wins when both superscript and subscript are set.
  const CaseCase cases[] = {
      {kEffectAllCaps, 0x00E4, 0x00C4, 0},  // a umlaut
      {kEffectAllCaps, 'a', 'A', 0},
      {kEffectAllCaps, 'A', 'A', 0},
      {kEffectAllCaps, '1', '1', 0},        // no partner
      {kEffectAllCaps, 0x03BC, 0x039C, 0},  // mu: the Greek capital, not the micro sign
      {kEffectAllCaps, 0x03B9, 0x0399, 0},  // iota: not the combining iota
      {kEffectAllCaps, 0x0073, 0x0053, 0},  // s: not the long s
      {kEffectAllCaps, 0x00FF, 0x0178, 0},
      {kEffectAllCaps, 0x01C6, 0x01C4, 0},  // dz caron: the first pair in order
      {kEffectAllCaps, 0x00B5, 0x00B5, 0},
      {kEffectSmallCaps, 'a', 'A', kGlyphReduced},
      {kEffectSmallCaps, 'A', 'A', 0},  // unchanged: full size
      {kEffectSmallCaps | kEffectSuperscript, 'b', 'B', kGlyphReduced | kGlyphSuperscript},
      {kEffectAllSmall, 0x00C4, 0x00E4, 0},
      {kEffectAllSmall, 0x0130, 0x0130, 0},  // folds to two characters: no pair
      {kEffectAllSmall, 0x212A, 'k', 0},     // Kelvin sign
      {kEffectAllSmall, 0x00B5, 0x00B5, 0},
      {kEffectSuperscript | kEffectSubscript, 'x', 'x', kGlyphSuperscript},
      {kEffectSubscript, 'x', 'x', kGlyphSubscript},
      {0, 'x', 'x', 0},
  };
  for (const CaseCase& c : cases) {
    CharFormat format{};
    format.effects = c.effects;
    uint16_t ch = c.in;
    // Starts at 0, so the comparison also catches a flag that should not have been set.
    uint32_t flags = 0;
    ASSERT_EQ(ApplyCaseMapping(&format, &ch, &flags), kSuccess);
    EXPECT_EQ(ch, c.out) << std::hex << "effects " << c.effects << " in " << c.in;
    EXPECT_EQ(flags, c.flags) << std::hex << "effects " << c.effects << " in " << c.in;
  }
  EXPECT_EQ(UpperCaseOf(0x0101), 0x0100);
  EXPECT_EQ(LowerCaseOf(0x0100), 0x0101);
  // The plain lookups answer 0 when there is no partner, while ApplyCaseMapping keeps the
  // character, as the case of '1' shows. A caller of the lookups must therefore test for 0 before
  // using the result.
  EXPECT_EQ(UpperCaseOf(0xFFFF), 0);
  EXPECT_EQ(LowerCaseOf(0), 0);
}

}  // namespace
