// The element classes: lookup and names, icons, search hits with their positions and offsets, fonts
// and text format, data per type, media enumerated and stored back, file patterns, new elements per
// tag, the texts handed to the host, the page calls, and damaged chunks. The strings are those of the
// authoring library's own string table (authorlib/res/strings.rc), read at test time.
#include "packager/element_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "authorlib/text_search.h"
#include "base/memblock.h"
#include "packager/document.h"
#include "qdk/qdk.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/source_dir.h"

using namespace base;
using namespace qdk;
using namespace packager;
using namespace tests;

namespace {

// --- The authoring library's strings ---

std::map<uint32_t, std::string> LoadStringTable() {
  std::map<uint32_t, std::string> table;
  std::ifstream in(SourceDir() / "authorlib" / "res" / "strings.rc");
  // A row is a number, white space and a quoted text up to the end of the line. The match is
  // greedy, so quotes inside the text stay part of it. Lines of another form are skipped.
  std::regex line(R"re(^\s*(\d+)\s+"(.*)"\s*$)re");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    std::string value;
    std::string raw = m[2];
    for (size_t i = 0; i < raw.size(); ++i) {
      // A doubled backslash or quote stands for one character: the pair is stepped over and its
      // second half kept. Other escapes stay as written, so a backslash followed by n remains two
      // characters.
      if ((raw[i] == '\\' || raw[i] == '"') && i + 1 < raw.size() && raw[i + 1] == raw[i]) ++i;
      value += raw[i];
    }
    table[static_cast<uint32_t>(std::stoul(m[1]))] = value;
  }
  return table;
}

const std::map<uint32_t, std::string>& Strings() {
  // The resource file is parsed on first use and kept for the rest of the run. If it cannot be
  // opened, the table is empty and lookups find nothing.
  static const std::map<uint32_t, std::string> table = LoadStringTable();
  return table;
}

// The lookup that the fixture installs. The caller receives a block of its own, with the
// terminating zero copied along, so the shared table is not exposed; a number missing from the
// table gives null.
char* TableString(uint32_t number) {
  auto it = Strings().find(number);
  if (it == Strings().end()) return nullptr;
  auto* copy = static_cast<char*>(OwnAllocMem(static_cast<uint32_t>(it->second.size() + 1)));
  std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
  return copy;
}

// --- Chunks ---

OwnedBlock Chunk(uint32_t tag) {
  // Also used for tags without a schema, such as ZZZZ, which still get a bare chunk. The returned
  // owner frees it.
  void* chunk = nullptr;
  CreateQdkObject(tag, &chunk);
  return OwnedBlock(chunk);
}

void SetText(OwnedBlock& chunk, uint32_t id, const std::string& text) {
  // The value has to live until the insert is done and is freed when the helper returns. A failed
  // ASSERT in these helpers leaves the helper but not the calling test, which then goes on with an
  // incomplete chunk.
  OwnedBlock value(MakeQdkText(text.c_str()));
  ASSERT_EQ(InsertTagParam(chunk.Address(), id, QdkValue(static_cast<const void*>(value.Get()))), kSuccess);
}

// Stores exactly the given bytes, zeros inside included, and adds no terminating zero. SetText
// stores a C string and stops at its first zero, so binary data and unterminated names come
// through here.
void SetBytes(OwnedBlock& chunk, uint32_t id, const std::string& bytes) {
  OwnedBlock value(MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size())));
  ASSERT_EQ(InsertTagParam(chunk.Address(), id, QdkValue(static_cast<const void*>(value.Get()))), kSuccess);
}

void SetDword(OwnedBlock& chunk, uint32_t id, uint32_t value) {
  ASSERT_EQ(InsertTagParam(chunk.Address(), id, value), kSuccess);
}

// A descriptor property with texts (0x102, 0x105) or dwords (0x107, 0x103 numbers) per slot.
struct SlotValue {
  uint32_t slot;
  std::string text;  // used when not a number
  uint32_t number = 0;
  // The default makes {2, "text"} a text slot, so number slots have to be built with Num, which
  // sets this flag.
  bool isNumber = false;
};

void SetDesc(OwnedBlock& chunk, uint32_t id, uint32_t descType, const std::vector<SlotValue>& values) {
  // The descriptor is built on the side and inserted as one value. Slots that are not listed stay
  // absent, which differs from an empty text.
  OwnedBlock desc(CreateEmptyDesc());
  for (const SlotValue& v : values) {
    if (v.isNumber) {
      ASSERT_EQ(InsertDescParam(desc.Address(), v.slot, v.number, descType), kSuccess);
    } else {
      OwnedBlock text(MakeQdkText(v.text.c_str()));
      ASSERT_EQ(InsertDescParam(desc.Address(), v.slot, QdkValue(static_cast<const void*>(text.Get())), descType),
                kSuccess);
    }
  }
  ASSERT_EQ(InsertTagParam(chunk.Address(), id, QdkValue(static_cast<const void*>(desc.Get()))), kSuccess);
}

SlotValue Num(uint32_t slot, uint32_t number) { return {slot, "", number, true}; }

// The presentation's sound list: one entry per file, with its name (0) and file name (5).
void SetSounds(OwnedBlock& chunk, std::initializer_list<const char*> files) {
  OwnedBlock sounds(OwnAllocMem(4));
  StoreLe32(sounds.Get(), 0);
  for (const char* file : files) {
    OwnedBlock entry(CreateEmptyDesc());
    OwnedBlock name(MakeQdkText(file));
    // Both slots get the same text, so a search that looked at both would report a sound twice.
    for (uint32_t id : {0u, 5u}) {
      ASSERT_EQ(InsertDescParam(entry.Address(), id, QdkValue(static_cast<const void*>(name.Get())), kDescSound),
                kSuccess);
    }
    uint32_t n = static_cast<uint32_t>(OwnMemSize(entry));
    ASSERT_EQ(IDMIndirect(sounds.Address(), -1, entry.Get(), static_cast<int32_t>(n)), kSuccess);
    // The length word counts the bytes behind it and has to follow every append: for two entries
    // of n bytes it goes 0, n, 2n.
    StoreLe32(sounds.Get(), LoadLe32(sounds.Get()) + n);
  }
  ASSERT_EQ(InsertTagParam(chunk.Address(), ids::kApplSoundList, QdkValue(static_cast<const void*>(sounds.Get()))),
            kSuccess);
}

// An entry as the document makes it: the class of the tag and the chunk.
struct Entry {
  ElementEntry entry{};
  // The entry borrows the chunk's address and does not own it. Build it after the chunk has been
  // filled, because a later insert may move the block and leave the entry with the old address.
  explicit Entry(OwnedBlock& chunk) : entry{FindElementClass(QdkTagOf(chunk)), chunk.Get(), 0} {}
  const ObjectOperations& ops() const { return *ClassRecordOfEntry(&entry)->objectOperations; }
};

// Operations that concern a whole class, such as its icons, file patterns or new elements, are
// called through this pointer; those on a single element go through Entry::ops.
ClassSelf SelfOfTag(uint32_t tag) { return SelfOf(ClassRecordOf(FindElementClass(tag))); }

std::string Name(OwnedBlock& chunk) {
  Entry e(chunk);
  // The buffer needs the full kElementTextSize: a longer name is cut to that size less one and
  // then ended with a zero.
  char buffer[kElementTextSize];
  EXPECT_EQ(e.ops().getElementName(&e.entry, buffer, 0), kSuccess);
  return buffer;
}

class ElementClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAuthoringStringLookup(TableString); }
  void TearDown() override {
    // The string lookup, the host hook and the platform are global. They are reset here because
    // TearDown also runs after a failed assertion, so one test's hooks cannot reach the next.
    SetAuthoringStringLookup(nullptr);
    SetElementHostHook(nullptr);
    SetElementClassPlatform(nullptr);
  }
};

const uint32_t kBLND = MakeTag("BLND");
const uint32_t kVECT = kTagVECT;

// --- Lookup, names ---

TEST_F(ElementClassesTest, EveryTagFindsItsClassAndDefaultName) {
  struct Case {
    uint32_t tag;
    ElementClassIndex index;
    const char* defaultName;
  } cases[] = {
      {kTagAPPL, kClassAPPL, "Meine Präsentation"},
      {kTagSIDE, kClassSIDE, "Seite #%u"},
      {kTagUNIV, kClassUNIV, "unbenannt"},
      {kTagBTTN, kClassBTTN, "unbenannt"},
      {kTagCHCK, kClassCHCK, "unbenannt"},
      {kTagRADI, kClassRADI, "unbenannt"},
      {kTagLBOX, kClassLBOX, "unbenannt"},
      {kTagEFLD, kClassEFLD, "unbenannt"},
      {kTagCMBO, kClassCMBO, "unbenannt"},
      {kTagTEXT, kClassTEXT, "unbenannt"},
      {kTagIMAG, kClassIMAG, "unbenannt"},
      {kTagMOVI, kClassMOVI, "unbenannt"},
      {kTagSCRO, kClassSCRO, "unbenannt"},
      {kTagPANO, kClassPANO, "unbenannt"},
      {kBLND, kClassBLND, "unbenannt"},
      {kTagCLIP, kClassCLIP, "unbenannt"},
      {kTagDSEA, kClassDSEA, "unbenannt"},
      {kVECT, kClassFallback, "unbekanntes Element"},
      {kTagWOBJ, kClassFallback, "unbekanntes Element"},
      {MakeTag("ZZZZ"), kClassFallback, "unbekanntes Element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultName);
    // Records are compared by address: a lookup must lead to the entry of the shared table, not to
    // an equal copy.
    EXPECT_EQ(ClassRecordOf(FindElementClass(c.tag)), &kElementClassRecords[c.index]);
    OwnedBlock chunk = Chunk(c.tag);
    // The chunk has no name property yet, so this is the class's default. A page gives the raw
    // pattern with its %u, since numbers are filled in when a unique name is made.
    EXPECT_EQ(Name(chunk), c.defaultName);
    if (c.tag == kBLND || c.tag == MakeTag("ZZZZ")) continue;  // no schema: no name can be set
    SetText(chunk, kPropName, "Mein Name");
    EXPECT_EQ(Name(chunk), "Mein Name");
  }
}

TEST_F(ElementClassesTest, NamesAreCutAndNeedNoZero) {
  OwnedBlock chunk = Chunk(kTagIMAG);
  SetText(chunk, kPropName, std::string(400, 'n'));
  EXPECT_EQ(Name(chunk), std::string(kElementTextSize - 1, 'n'));
  SetBytes(chunk, kPropName, "ohne Null");  // a name stored without its terminating zero
  EXPECT_EQ(Name(chunk), "ohne Null");
  Entry e(chunk);
  EXPECT_EQ(e.ops().getElementName(&e.entry, nullptr, 0), kInvalidArg);
  SetAuthoringStringLookup([](uint32_t) -> char* { return nullptr; });
  OwnedBlock plain = Chunk(kTagIMAG);
  Entry p(plain);
  // Starts with some text, to show that a failing call empties the buffer.
  char buffer[kElementTextSize] = "x";
  EXPECT_EQ(p.ops().getElementName(&p.entry, buffer, 0), kFail);  // no default name to give
  EXPECT_STREQ(buffer, "");
}

// The document gives each entry its class: a VECT element gets the fallback class.
TEST_F(ElementClassesTest, DocumentEntriesCarryTheClasses) {
  PresentationDocument* doc = CreateDocument();
  OwnedBlock appl = Chunk(kTagAPPL), page = Chunk(kTagSIDE), vect = Chunk(kVECT), imag = Chunk(kTagIMAG);
  void* entry = nullptr;
  // The document copies what it is given: the test's own blocks are still freed by their owners
  // after DestroyDocument.
  ASSERT_EQ(AddDocumentObject(doc, appl, -1, -1, 0, &entry), kDocRoot);
  EXPECT_EQ(ClassRecordOfEntry(entry), &kElementClassRecords[kClassAPPL]);
  ASSERT_EQ(AddDocumentObject(doc, page, -1, -1, 0, &entry), kDocPage);
  EXPECT_EQ(ClassRecordOfEntry(entry), &kElementClassRecords[kClassSIDE]);
  ASSERT_EQ(AddDocumentObject(doc, vect, -1, -1, 0, &entry), kDocElement);
  EXPECT_EQ(ClassRecordOfEntry(entry), &kElementClassRecords[kClassFallback]);
  char buffer[kElementTextSize];
  EXPECT_EQ(ClassRecordOfEntry(entry)->objectOperations->getElementName(entry, buffer, 0), kSuccess);
  EXPECT_STREQ(buffer, "unbekanntes Element");
  ASSERT_EQ(AddDocumentObject(doc, imag, -1, -1, 0, &entry), kDocElement);
  EXPECT_EQ(ClassRecordOfEntry(entry), &kElementClassRecords[kClassIMAG]);
  DestroyDocument(doc);
}

// --- Icons ---

std::vector<uint32_t> g_added;
// Acts as an image list: the result is the index of the new icon, counted since g_added was last
// cleared. A null list reports -1, which is how the failing registration is brought about.
int32_t RecordIcon(void* list, uint32_t number) {
  if (list == nullptr) return -1;
  g_added.push_back(number);
  return static_cast<int32_t>(g_added.size() - 1);
}
// Declared ahead because the platform table needs both functions; its body stands with the file
// request test.
base::StatusCode RecordRequest(void*, const authorlib::FileRequestDescriptor*, const char*, char*);
const ElementClassPlatform kRecordingPlatform = {RecordIcon, RecordRequest};

TEST_F(ElementClassesTest, RegisteredIconsPerClassAndState) {
  SetElementClassPlatform(&kRecordingPlatform);
  struct Case {
    uint32_t tag;
    std::vector<uint32_t> icons;
  } cases[] = {
      {kTagAPPL, {1251, 1252}}, {kTagSIDE, {1253, 1254, 1255, 1256, 1257, 1258}},
      {kTagUNIV, {1259, 1260}}, {kTagTEXT, {1261, 1262}},
      {kTagIMAG, {1263, 1264}}, {kTagCLIP, {1265, 1266}},
      {kTagMOVI, {1267, 1268}}, {kTagSCRO, {1269, 1270}},
      {kTagPANO, {1271, 1272}}, {kTagBTTN, {1275, 1276}},
      {kTagRADI, {1277, 1278}}, {kTagCHCK, {1279, 1280}},
      {kTagCMBO, {1281, 1282}}, {kTagLBOX, {1283, 1284}},
      {kTagEFLD, {1285, 1286}}, {kTagDSEA, {1287, 1288}},
      {kBLND, {1293, 1294}},    {kVECT, {1250}},
  };
  // Stands in for an image list. The recorder checks the address for null and does not look at the
  // contents.
  int list = 0;
  for (const Case& c : cases) {
    g_added.clear();
    ClassSelf self = SelfOfTag(c.tag);
    EXPECT_EQ((*self)->registerClassIcons(self, &list), kSuccess);
    EXPECT_EQ(g_added, c.icons);
    EXPECT_EQ((*self)->registerClassIcons(self, nullptr), kFail);  // an icon that cannot be added
  }
  // Restore the indexes 0, 1, ... for the state table below.
  for (const Case& c : cases) {
    // Clearing before each class makes its icons count from 0, whatever the classes before it
    // registered.
    g_added.clear();
    ClassSelf self = SelfOfTag(c.tag);
    (*self)->registerClassIcons(self, &list);
  }

  struct State {
    uint32_t tag;
    uint32_t pageFlags;
    uint32_t state;
    int32_t image;
  } states[] = {
      {kTagIMAG, 0, 0, 0}, {kTagIMAG, 0, 2, 1}, {kTagIMAG, 0, 1, 0},  // bit 1 chooses the second
      {kTagAPPL, 0, 1, 0}, {kTagAPPL, 0, 0, 1}, {kTagAPPL, 0, 2, 1},  // the presentation: bit 0 the first
      {kTagSIDE, 0, 0, 0}, {kTagSIDE, 0, 2, 1},                       // a page
      {kTagSIDE, 1, 0, 2}, {kTagSIDE, 1, 2, 3},                       // a foreground page
      {kTagSIDE, 2, 0, 4}, {kTagSIDE, 2, 2, 5},                       // a background page
      {kVECT, 0, 2, 0},                                               // one icon
  };
  for (const State& s : states) {
    SCOPED_TRACE(testing::Message() << s.tag << " " << s.pageFlags << " " << s.state);
    OwnedBlock chunk = Chunk(s.tag);
    // For a page the flags choose a pair of icons and bit 1 of the state chooses within it. A
    // background page has flag 2, so state 2 gives 2 * 2 + 1 = 5, and a foreground page with state
    // 0 gives 2 * 1 + 0 = 2.
    if (s.pageFlags != 0) SetDword(chunk, kSideFlags, s.pageFlags);
    Entry e(chunk);
    // An index that no case expects, so a call that reports success without writing the image is
    // noticed.
    int32_t image = -7;
    EXPECT_EQ(e.ops().getElementIcon(&e.entry, s.state, &image), kSuccess);
    EXPECT_EQ(image, s.image);
  }
}

TEST_F(ElementClassesTest, PortablePlatformLoadsNoIcons) {
  int list = 0;
  ClassSelf self = SelfOfTag(kTagIMAG);
  // No platform is installed in this test, so the default one is asked, and it has no icon to add.
  EXPECT_EQ((*self)->registerClassIcons(self, &list), kFail);
}

// --- Search ---

struct Hit {
  // The parts of a hit that can be written down as constants. The chunk address and the text
  // offset depend on the run and are checked in Search instead.
  uint32_t message, typeName, propertyId, slot, flag;
  int32_t position;
  bool operator==(const Hit&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Hit& h) {
  return out << "{" << h.message << "," << h.typeName << "," << h.propertyId << "," << h.slot << "," << h.flag << ","
             << h.position << "}";
}

// Searches and checks that every hit's offset and position point at the pattern in the chunk.
std::vector<Hit> Search(OwnedBlock& chunk, const char* pattern, uint32_t flags) {
  Entry e(chunk);
  SearchHit templ{};
  // The template is copied into the hits. Its typeName must be replaced by that of the class, as
  // the expected values show, while the host words must arrive unchanged.
  templ.typeName = 1;
  templ.host[0] = 77;
  void* list = nullptr;
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, &templ, pattern, flags), kSuccess);
  std::vector<Hit> hits;
  // The hit list is a plain array of SearchHit in one block, so the number of hits is the block
  // size divided by the record size. It stays null when nothing was found.
  int32_t size = OwnMemSize(list);
  for (int32_t i = 0; list != nullptr && i < size / static_cast<int32_t>(sizeof(SearchHit)); ++i) {
    const SearchHit& h = static_cast<const SearchHit*>(list)[i];
    EXPECT_EQ(h.chunk, chunk.Get());
    EXPECT_EQ(h.host[0], 77u);
    // textOffset leads from the start of the chunk to the text, and position from there to the
    // match. A caller marking the hit depends on the sum, so the pattern is compared at that very
    // place.
    const char* at = static_cast<const char*>(chunk.Get()) + h.textOffset + h.position;
    EXPECT_EQ(strncasecmp(at, pattern, std::strlen(pattern)), 0) << std::string(at, std::strlen(pattern));
    hits.push_back({h.message, h.typeName, h.propertyId, h.slot, h.flag, h.position});
  }
  OwnFreeMem(list);
  return hits;
}

TEST_F(ElementClassesTest, SearchOfAPicture) {
  OwnedBlock chunk = Chunk(kTagIMAG);
  SetText(chunk, kPropName, "Urlaub am Meer");
  SetDesc(chunk, kPropScripts, kDescEvents, {{2, "Goto \"meer\""}, {11, "x = 1"}});
  SetDesc(chunk, kPropTooltips, kDescTexts, {{0, "Das Meer"}, {3, "La mer"}, {4, "Meeresrauschen"}});
  SetText(chunk, ids::kImagPicture, "C:\\Bilder\\meer.jpg");
  SetDword(chunk, ids::kImagMediaType, kLinkedFile);
  using V = std::vector<Hit>;
  // Tooltips are searched even with flags 0: "Das Meer" matches at 4 and "Meeresrauschen" at 0.
  // The flags add the name (10), the script (6, after Goto, a space and a quote) and the file name
  // (10). The exact search respects case, so of the texts it covers just the lower-case script
  // remains.
  struct Case {
    uint32_t flags;
    V hits;
  } cases[] = {
      {0, V{{20304, 20356, 8, 0, 0, 4}, {20304, 20356, 8, 4, 0, 0}}},
      {kSearchNames, V{{20301, 20356, 6, 0, kSearchNames, 10}, {20304, 20356, 8, 0, 0, 4}, {20304, 20356, 8, 4, 0, 0}}},
      {kSearchScripts | kSearchFileNames, V{{20306, 20356, 3, 2, kSearchScripts, 6},
                                            {20304, 20356, 8, 0, 0, 4},
                                            {20304, 20356, 8, 4, 0, 0},
                                            {20308, 20356, 22, 0, kSearchFileNames, 10}}},
      {authorlib::kSearchExact | kSearchNames | kSearchScripts, V{{20306, 20356, 3, 2, kSearchScripts, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Search(chunk, "meer", c.flags), c.hits);
  }
  // An empty pattern matches nothing, even with every flag set.
  EXPECT_TRUE(Search(chunk, "", ~0u).empty());
  EXPECT_TRUE(Search(chunk, "Wüste", ~0u).empty());
  // A picture kept as bytes has no file name to search.
  SetDword(chunk, ids::kImagMediaType, 1);
  // With type 1 the property holds picture data, so a match in those bytes must not be reported as
  // a file name.
  EXPECT_EQ(Search(chunk, "meer.jpg", kSearchFileNames), V{});
}

TEST_F(ElementClassesTest, SearchOfTextsPagesAndThePresentation) {
  using V = std::vector<Hit>;
  OwnedBlock text = Chunk(kTagTEXT);
  SetDesc(text, ids::kTextTexts, kDescTexts, {{0, "{\\rtf1 Hallo Welt}"}, {1, "hello world"}, {2, "C:\\welt.rtf"}});
  SetDesc(text, ids::kTextTypes, kDescTextTypes, {Num(0, 0x301), Num(1, 0x300), Num(2, kLinkedFile)});
  // The position counts the stored text with its RTF control words: "{\rtf1 " takes 7 characters
  // and "Hallo " 6, so the match is at 13. Slot 2 is a linked file and appears only when file
  // names are asked for, as the next search shows.
  EXPECT_EQ(Search(text, "welt", 0), (V{{20302, 20354, 22, 0, 0, 13}}));
  EXPECT_EQ(Search(text, "welt", kSearchFileNames),
            (V{{20302, 20354, 22, 0, 0, 13}, {20303, 20354, 22, 2, kSearchFileNames, 3}}));

  OwnedBlock list = Chunk(kTagLBOX);
  SetDesc(list, ids::kControlTexts, kDescTexts, {{1, "Rot\r\nGrün\r\nBlau"}});
  // Positions are bytes, not letters. "Rot" and its line end take 5, "Grün" takes 5 because its ü
  // is two bytes in UTF-8, and the next line end takes 2, which gives 12.
  EXPECT_EQ(Search(list, "blau", 0), (V{{20302, 20361, 12, 1, 0, 12}}));

  OwnedBlock page = Chunk(kTagSIDE);
  SetDesc(page, ids::kSideSearchTitle, kDescTexts, {{0, "Strand"}});
  SetDesc(page, ids::kSideKeywords, kDescTexts, {{5, "Sand,Strand,Meer"}});
  // Title and keywords have messages of their own, 20312 and 20313. The slot is that of the
  // descriptor, and position 5 comes after "Sand,".
  EXPECT_EQ(Search(page, "strand", 0), (V{{20312, 20353, 21, 0, 0, 0}, {20313, 20353, 22, 5, 0, 5}}));

  OwnedBlock appl = Chunk(kTagAPPL);
  SetText(appl, ids::kApplAuthor, "Anna Strand");
  SetText(appl, ids::kApplProp21, "am Strand gemacht");
  SetSounds(appl, {"wellen.wav", "strand.mp3"});
  // For sounds the slot field holds the index in the list, so 1 is the second file. Its entry
  // stores the text as name and as file name, yet one hit is expected.
  EXPECT_EQ(Search(appl, "strand", kSearchFileNames),
            (V{{20309, 20352, 17, 1, kSearchFileNames, 0}, {20310, 20352, 12, 0, 0, 5}, {20311, 20352, 21, 0, 0, 3}}));
  EXPECT_EQ(Search(appl, "strand", 0), (V{{20310, 20352, 12, 0, 0, 5}, {20311, 20352, 21, 0, 0, 3}}));

  OwnedBlock vect = Chunk(kVECT);
  SetText(vect, kPropName, "Pfeil");
  // The fallback class knows little about an element but still searches its name.
  EXPECT_EQ(Search(vect, "pfeil", kSearchNames), (V{{20301, 20350, 6, 0, kSearchNames, 0}}));
}

TEST_F(ElementClassesTest, SearchArgumentsAreChecked) {
  OwnedBlock chunk = Chunk(kTagIMAG);
  Entry e(chunk);
  SearchHit templ{};
  void* list = nullptr;
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, nullptr, &templ, "x", 0), kInvalidArg);
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, nullptr, "x", 0), kInvalidArg);
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, &templ, nullptr, 0), kInvalidArg);
  // Refused calls must not have started a list, since the caller would then have to free it.
  EXPECT_EQ(list, nullptr);
}

// --- Fonts and text format ---

TEST_F(ElementClassesTest, FontsAndTextFormatPerClass) {
  struct Case {
    uint32_t tag, fontId, colourId;
  } cases[] = {
      {kTagTEXT, ids::kTextFont, ids::kTextColor},        {kTagSCRO, ids::kScroFont, ids::kScroProp11},
      {kTagBTTN, ids::kControlFont, ids::kControlProp13}, {kTagCHCK, ids::kControlFont, ids::kControlProp13},
      {kTagRADI, ids::kControlFont, ids::kControlProp13}, {kTagCMBO, ids::kControlFont, ids::kControlProp13},
      {kTagLBOX, ids::kControlFont, ids::kControlProp13}, {kTagEFLD, ids::kControlFont, ids::kControlProp13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    OwnedBlock chunk = Chunk(c.tag);
    // The font descriptor holds the size in slot 0, the face in 1, the character set in 2 and the
    // style in 3. The face is longer than TextFormat can take, which separates the two calls
    // below: the enumeration gives it whole, the format cuts it.
    SetDesc(chunk, c.fontId, kDescFont,
            {Num(0, 14), {1, "DejaVu Sans Condensed Bold Oblique Extra"}, Num(2, 238), Num(3, 3)});
    SetDword(chunk, c.colourId, 0x00336699);
    Entry e(chunk);
    std::vector<std::string> faces;
    auto collect = [](const char* face, void* user) -> int32_t {
      static_cast<std::vector<std::string>*>(user)->push_back(face);
      return 1;
    };
    EXPECT_EQ(e.ops().enumElementFonts(&e.entry, 0, collect, &faces), kSuccess);
    EXPECT_EQ(faces, std::vector<std::string>{"DejaVu Sans Condensed Bold Oblique Extra"});
    TextFormat format;
    // A fill pattern instead of zeros, so that fields the call leaves alone can be told from
    // fields it sets to 0.
    std::memset(&format, 0x55, sizeof format);
    EXPECT_EQ(e.ops().getTextFormat(&e.entry, nullptr, &format, 0), kSuccess);
    EXPECT_STREQ(format.faceName, "DejaVu Sans Condensed Bold Obli");  // cut to the system's 31 characters
    EXPECT_EQ(format.size, 14u);
    EXPECT_EQ(format.charset, 238u);
    EXPECT_EQ(format.style, 3u);
    EXPECT_EQ(format.colour, 0x00336699u);
  }
  for (uint32_t tag : {kTagIMAG, kTagAPPL, kTagUNIV, kVECT}) {
    OwnedBlock chunk = Chunk(tag);
    Entry e(chunk);
    EXPECT_EQ(e.ops().enumElementFonts(
                  &e.entry, 0, [](const char*, void*) -> int32_t { return 1; }, nullptr),
              kNotImpl);
    TextFormat format;
    std::memset(&format, 0x55, sizeof format);
    // Classes without a font still report success here and leave the structure as it was, while
    // the enumeration above answers kNotImpl. Callers cannot tell from the status whether the
    // format was filled.
    EXPECT_EQ(e.ops().getTextFormat(&e.entry, nullptr, &format, 0), kSuccess);
    EXPECT_EQ(format.size, 0x55555555u);  // set nothing
  }
}

// --- Data ---

TEST_F(ElementClassesTest, DataPerType) {
  // A linked file gives its name with the terminating zero, 9 bytes for "film.mpg", while texts
  // come without one. A picture that lacks either its type or its bytes counts as empty, with type
  // 0, but not as an error.
  struct Case {
    const char* what;
    uint32_t tag;
    std::function<void(OwnedBlock&)> fill;
    base::StatusCode status;
    std::string data;
    uint32_t type;
  } cases[] = {
      {"picture bytes", kTagIMAG,
       [](OwnedBlock& c) {
         SetBytes(c, 22, std::string("\xFF\xD8\0\x01", 4));
         SetDword(c, 14, 1);
       },
       kSuccess, std::string("\xFF\xD8\0\x01", 4), 1},
      {"picture without type", kTagIMAG, [](OwnedBlock& c) { SetBytes(c, 22, "abc"); }, kSuccess, "", 0},
      {"picture without bytes", kTagIMAG, [](OwnedBlock& c) { SetDword(c, 14, 1); }, kSuccess, "", 0},
      {"clipart", kTagCLIP,
       [](OwnedBlock& c) {
         SetBytes(c, 13, "WMF");
         SetDword(c, 12, 0x500);
       },
       kSuccess, "WMF", 0x500},
      {"panorama", kTagPANO,
       [](OwnedBlock& c) {
         SetBytes(c, 17, "pano");
         SetDword(c, 16, 1);
       },
       kSuccess, "pano", 1},
      {"movie by name", kTagMOVI, [](OwnedBlock& c) { SetText(c, 11, "film.mpg"); }, kSuccess,
       std::string("film.mpg\0", 9), kLinkedFile},
      {"rich text", kTagTEXT,
       [](OwnedBlock& c) {
         SetDesc(c, 22, kDescTexts, {{0, "{\\rtf1 x}"}});
         SetDesc(c, 23, kDescTextTypes, {Num(0, 0x301)});
       },
       kSuccess, "{\\rtf1 x}", 0x301},
      {"scrolling text", kTagSCRO,
       [](OwnedBlock& c) {
         SetDesc(c, 19, kDescTexts, {{0, "Lauf"}});
       },
       kSuccess, "Lauf", 0x300},
      {"caption", kTagBTTN,
       [](OwnedBlock& c) {
         SetDesc(c, 12, kDescTexts, {{0, "OK"}});
       },
       kSuccess, "OK", 0x300},
      {"list items", kTagLBOX,
       [](OwnedBlock& c) {
         SetDesc(c, 12, kDescTexts, {{0, "a\r\nb"}});
       },
       kSuccess, "a\r\nb", 0x300},
      {"page", kTagSIDE, [](OwnedBlock&) {}, kSuccess, "", 0},
      {"presentation", kTagAPPL, [](OwnedBlock&) {}, kNotImpl, "", 0},
      {"base object", kTagUNIV, [](OwnedBlock&) {}, kNotImpl, "", 0},
      {"search element", kTagDSEA, [](OwnedBlock&) {}, kNotImpl, "", 0},
      {"unknown", kVECT, [](OwnedBlock&) {}, kNotImpl, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBlock chunk = Chunk(c.tag);
    c.fill(chunk);
    Entry e(chunk);
    // The outputs start with values that are wrong for every case, so the test also shows that
    // they are cleared when the call answers kNotImpl.
    const void* data = &c;
    uint32_t size = 99, type = 99;
    EXPECT_EQ(e.ops().getElementData(&e.entry, nullptr, &data, &size, &type), c.status);
    // The string is built from pointer and size because the data may contain zeros. A null pointer
    // is accepted together with size 0.
    EXPECT_EQ(std::string(static_cast<const char*>(data) == nullptr ? "" : static_cast<const char*>(data), size),
              c.data);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(e.ops().getElementData(&e.entry, nullptr, nullptr, &size, &type), kInvalidArg);
  }
}

// --- Media ---

struct Medium {
  std::string name;
  // Property id and index together name the place a medium came from; setElementMedia takes the
  // same pair to store a new name there.
  uint32_t category, propertyId, index;
  bool operator==(const Medium&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Medium& m) {
  return out << "{" << m.name << "," << m.category << "," << m.propertyId << "," << m.index << "}";
}

std::vector<Medium> Media(const void* entry) {
  std::vector<Medium> media;
  auto collect = [](const void*, const char* name, uint32_t length, uint32_t category, void* user, uint32_t propertyId,
                    uint32_t index) -> int32_t {
    // The reported length leaves out the terminating zero, which must nevertheless be there for
    // this check to work.
    EXPECT_EQ(std::strlen(name), length);
    static_cast<std::vector<Medium>*>(user)->push_back({name, category, propertyId, index});
    return 1;
  };
  EXPECT_EQ(ClassRecordOfEntry(entry)->objectOperations->enumElementMedia(entry, collect, &media), kSuccess);
  return media;
}

std::string LinkOf(const void* chunk) {
  // Skips the four-byte length word in front of the text; a chunk without a link gives an empty
  // string.
  const uint8_t* value = QueryTagParamExists(chunk, kPropLink);
  return value == nullptr ? "" : reinterpret_cast<const char*>(value + 4);
}

TEST_F(ElementClassesTest, MediaEnumeratedAndStoredBack) {
  using M = std::vector<Medium>;
  OwnedBlock imag = Chunk(kTagIMAG);
  SetText(imag, kPropLink, "execute \"Preisliste.pdf\"");
  SetText(imag, ids::kImagPicture, "bilder\\meer.jpg");
  SetDword(imag, ids::kImagMediaType, kLinkedFile);
  Entry e(imag);
  // The link is reported without its command and quotes, and the command word is recognised in
  // lower case too.
  EXPECT_EQ(Media(&e.entry), (M{{"Preisliste.pdf", 20427, 7, 0}, {"bilder\\meer.jpg", 20420, 22, 0}}));

  // The call replaces the pointer behind this address when the chunk moves. Using the entry's own
  // field keeps the entry valid for the next call.
  void** variable = &e.entry.chunk;
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, "Preise 2024.pdf", 7, 0), kSuccess);
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, "bilder\\see.jpg", 22, 0), kSuccess);
  // The owner still has the address from before the calls. Without this step it would read and
  // later free a block that may be gone.
  imag.MovedTo(e.entry.chunk);
  // Storing rewrites the whole link, so the lower-case command comes out as Execute.
  EXPECT_EQ(LinkOf(imag), "Execute \"Preise 2024.pdf\"");
  EXPECT_EQ(Media(&e.entry), (M{{"Preise 2024.pdf", 20427, 7, 0}, {"bilder\\see.jpg", 20420, 22, 0}}));

  // Values that would leave the quotes of the link, or are no names at all, are refused.
  for (const char* bad : {"a\" & Quit & \"", "zeile\r\nQuit", "", "\t"}) {
    SCOPED_TRACE(bad);
    // A quote would end the file name early and let the rest be read as further commands of the
    // link, and a line break would do much the same. The picture property follows the same rule.
    EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, bad, 7, 0), kInvalidArg);
    EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, bad, 22, 0), kInvalidArg);
  }
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, nullptr, 7, 0), kInvalidArg);
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, std::string(300, 'x').c_str(), 7, 0), kInvalidArg);
  // Property 14 holds the picture's type, so it is no place for a name even though the name itself
  // is fine.
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, variable, "x.jpg", 14, 0), kInvalidArg);  // not a medium
  imag.MovedTo(e.entry.chunk);
  EXPECT_EQ(LinkOf(imag), "Execute \"Preise 2024.pdf\"");
  // A picture kept as bytes is not reported and not replaced by a name.
  SetDword(imag, ids::kImagMediaType, 1);
  // SetDword went through the owner and may have moved the chunk, so the entry has to be given the
  // current address.
  e.entry.chunk = imag.Get();
  EXPECT_EQ(Media(&e.entry), (M{{"Preise 2024.pdf", 20427, 7, 0}}));
  // The arguments are valid but there is no file name to replace, hence kFail and not kInvalidArg.
  // The bytes of the picture must stay.
  EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, &e.entry.chunk, "y.jpg", 22, 0), kFail);
  imag.MovedTo(e.entry.chunk);
}

TEST_F(ElementClassesTest, LinksThatAreNoDocuments) {
  // A document link is the command in any case, exactly one space and a quoted name. Two spaces, a
  // missing opening quote or an empty name make it no document, and so do mail and web addresses,
  // whose prefixes are also matched without regard to case.
  struct Case {
    const char* link;
    const char* target;  // null: none reported
  } cases[] = {
      {"Execute \"a.doc\"", "a.doc"},      {"EXECUTE \"a.doc", "a.doc"},  // no closing quote: to the end
      {"Execute \"mailto:x@y\"", nullptr}, {"Execute \"HTTP://x\"", nullptr},
      {"Execute \"https://x\"", nullptr},  {"Execute a.doc", nullptr},
      {"Execute  \"a.doc\"", nullptr},     {"Seite 2", nullptr},
      {"Execute \"\"", nullptr},           {"Execute", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    OwnedBlock chunk = Chunk(kTagUNIV);
    SetText(chunk, kPropLink, c.link);
    Entry e(chunk);
    std::vector<Medium> media = Media(&e.entry);
    if (c.target == nullptr) {
      EXPECT_TRUE(media.empty());
    } else {
      EXPECT_EQ(media, (std::vector<Medium>{{c.target, 20427, 7, 0}}));
    }
  }
}

TEST_F(ElementClassesTest, TextFilesAndSoundsStoredBack) {
  using M = std::vector<Medium>;
  OwnedBlock text = Chunk(kTagTEXT);
  SetDesc(text, ids::kTextTexts, kDescTexts, {{0, "Hallo"}, {3, "texte\\en.rtf"}});
  SetDesc(text, ids::kTextTypes, kDescTextTypes, {Num(0, 0x300), Num(3, kLinkedFile)});
  Entry t(text);
  // Slot 0 holds its text directly and is not reported. The index of the medium is the slot number
  // 3, not its place among the files.
  EXPECT_EQ(Media(&t.entry), (M{{"texte\\en.rtf", 20425, 22, 3}}));
  EXPECT_EQ(t.ops().setElementMedia(&t.entry, 0, &t.entry.chunk, "texte\\fr.rtf", 22, 3), kSuccess);
  EXPECT_EQ(t.ops().setElementMedia(&t.entry, 0, &t.entry.chunk, "x.rtf", 22, 0), kFail);  // slot 0 holds a text
  // Slot 31 is empty, which counts as nothing to replace. The sound list further down answers
  // kInvalidArg for an index past its end.
  EXPECT_EQ(t.ops().setElementMedia(&t.entry, 0, &t.entry.chunk, "x.rtf", 22, 31), kFail);
  text.MovedTo(t.entry.chunk);
  EXPECT_EQ(Media(&t.entry), (M{{"texte\\fr.rtf", 20425, 22, 3}}));

  OwnedBlock appl = Chunk(kTagAPPL);
  SetSounds(appl, {"a.wav", "b.mp3"});
  // The presentation needs a RootEntry, so the Entry helper, which wraps an ElementEntry, does not
  // serve here.
  RootEntry root{FindElementClass(kTagAPPL), appl.Get(), 0, nullptr, nullptr};
  const ObjectOperations& ops = *ClassRecordOfEntry(&root)->objectOperations;
  EXPECT_EQ(Media(&root), (M{{"a.wav", 20430, 17, 0}, {"b.mp3", 20430, 17, 1}}));
  // The new name is longer than the old one, so the entry, the list and the chunk have to grow
  // together. The validation at the end would notice a length word left behind.
  EXPECT_EQ(ops.setElementMedia(&root, 0, &root.chunk, "klaenge\\c.wav", 17, 1), kSuccess);
  EXPECT_EQ(ops.setElementMedia(&root, 0, &root.chunk, "d.wav", 17, 2), kInvalidArg);  // no such entry
  appl.MovedTo(root.chunk);
  EXPECT_EQ(Media(&root), (M{{"a.wav", 20430, 17, 0}, {"klaenge\\c.wav", 20430, 17, 1}}));
  EXPECT_EQ(ValidateQdkObject(appl, OwnMemSize(appl)), kSuccess);
}

// --- File patterns, requests, new elements ---

std::vector<std::string> Extensions(uint32_t tag, base::StatusCode* status) {
  ClassSelf self = SelfOfTag(tag);
  char* list = nullptr;
  *status = (*self)->getFileExtensions(self, &list);
  std::vector<std::string> names;
  // The list is a row of zero-terminated names ended by an empty one: wmf, 0, emf, 0, 0 gives two
  // names. A null list, as from a class that answers kNotImpl, gives none.
  for (const char* p = list; p != nullptr && *p != 0; p += std::strlen(p) + 1) names.push_back(p);
  // The list belongs to the caller, who frees it after the names have been copied.
  OwnFreeMem(list);
  return names;
}

TEST_F(ElementClassesTest, FileExtensionLists) {
  using L = std::vector<std::string>;
  struct Case {
    uint32_t tag;
    base::StatusCode status;
    L names;
  } cases[] = {
      {kTagIMAG, kSuccess,
       L{"jpg", "jpe", "jpeg", "png", "ping", "bmp", "dib", "tga", "vda", "vst", "icb", "tif", "tiff", "gif"}},
      {kTagCLIP, kSuccess, L{"wmf", "emf"}},
      {kTagMOVI, kSuccess, L{"mpg", "mpeg", "mpe", "m1v", "m2v", "avi", "mov", "qt", "dat"}},
      {kTagPANO, kSuccess, L{"jpg", "jpe", "jpeg", "png", "bmp", "tga", "tif", "tiff"}},
      {kBLND, kSuccess, L{"blend"}},
      {kTagUNIV, kSuccess, L{}},
      {kTagTEXT, kSuccess, L{}},
      {kTagBTTN, kSuccess, L{}},
      {kTagDSEA, kSuccess, L{}},
      {kTagAPPL, kNotImpl, L{}},
      {kTagSIDE, kNotImpl, L{}},
      {kVECT, kNotImpl, L{}},
  };
  // Two answers without names are kept apart: kSuccess with an empty list for a class that needs
  // no file, and kNotImpl for one that does not offer the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    base::StatusCode status;
    EXPECT_EQ(Extensions(c.tag, &status), c.names);
    EXPECT_EQ(status, c.status);
  }
}

std::vector<uint32_t> g_requested;
base::StatusCode RecordRequest(void*, const authorlib::FileRequestDescriptor* d, const char* name, char* path) {
  // Reads the descriptor as a row of dwords: seven fixed ones, then two for each filter. The
  // clipart request has 2 filters and so gives 7 + 2 * 2 = 11 words. The words are copied because
  // the descriptor need not outlive the call.
  g_requested.assign(reinterpret_cast<const uint32_t*>(d),
                     reinterpret_cast<const uint32_t*>(d) + 7 + 2 * d->filterCount);
  std::strcpy(path, name != nullptr ? name : "");
  return kSuccess;
}

TEST_F(ElementClassesTest, FileRequestsPerClass) {
  SetElementClassPlatform(&kRecordingPlatform);
  using W = std::vector<uint32_t>;
  struct Case {
    uint32_t tag;
    base::StatusCode status;
    W words;  // empty: no request shown
  } cases[] = {
      {kTagIMAG, kSuccess, W{20012, 7,     20624, 20652, 1,     1,     8,     20155, 20154, 20193, 20192, 20151,
                             20150, 20153, 20152, 20175, 20174, 20191, 20190, 20179, 20178, 20167, 20166}},
      {kTagCLIP, kSuccess, W{20017, 1, 20632, 20660, 1, 1, 2, 20183, 20182, 20167, 20166}},
      {kTagMOVI, kSuccess,
       W{20013, 4, 20625, 20653, 1, 1, 5, 20157, 20156, 20169, 20168, 20171, 20170, 20195, 20194, 20167, 20166}},
      {kTagPANO, kSuccess, W{20019, 6,     20634, 20662, 1,     1,     7,     20155, 20154, 20151, 20150,
                             20153, 20152, 20175, 20174, 20191, 20190, 20199, 20198, 20167, 20166}},
      {kBLND, kSuccess, W{20025, 1, 20627, 20655, 1, 1, 2, 20211, 20210, 20167, 20166}},
      {kTagUNIV, kSuccess, W{}},
      {kTagTEXT, kSuccess, W{}},
      {kTagSCRO, kSuccess, W{}},
      {kTagLBOX, kSuccess, W{}},
      {kTagDSEA, kSuccess, W{}},
      {kTagAPPL, kNotImpl, W{}},
      {kTagSIDE, kNotImpl, W{}},
      {kVECT, kNotImpl, W{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    g_requested.clear();
    ClassSelf self = SelfOfTag(c.tag);
    char path[kElementTextSize] = "alt";
    EXPECT_EQ((*self)->requestElementFile(self, nullptr, "neu.jpg", path), c.status);
    EXPECT_EQ(g_requested, c.words);
    // There are three outcomes: a shown request leaves the path the recorder wrote, success
    // without a request empties the path, and kNotImpl leaves the old text alone.
    EXPECT_STREQ(path, c.words.empty() ? (c.status == kSuccess ? "" : "alt") : "neu.jpg");
  }
  SetElementClassPlatform(nullptr);  // the portable stand-in shows no request
  ClassSelf self = SelfOfTag(kTagIMAG);
  char path[kElementTextSize] = "alt";
  EXPECT_EQ((*self)->requestElementFile(self, nullptr, nullptr, path), kFail);
  // A request that could not be shown also empties the path, so the old text cannot be taken for a
  // choice.
  EXPECT_STREQ(path, "");
}

std::string Bytes(const void* block) {
  // Takes the size from the block and not from the chunk's own size word, so surplus bytes at the
  // end would show in a comparison.
  return std::string(static_cast<const char*>(block), static_cast<size_t>(OwnMemSize(block)));
}
std::string Le(uint32_t v) {
  // Four bytes, lowest first, as chunks store their numbers: 12 becomes 0C 00 00 00.
  std::string s(4, '\0');
  StoreLe32(s.data(), v);
  return s;
}
std::string TagBytes(const char* tag) { return std::string(tag, 4); }

TEST_F(ElementClassesTest, CreateElementDefaultsPerTag) {
  struct Case {
    uint32_t tag;
    const char* tagText;
    uint32_t id;  // 0xFF: no property
    uint32_t value;
  } cases[] = {
      {kTagIMAG, "IMAG", 11, 0x401}, {kTagMOVI, "MOVI", 22, 1},   {kTagSCRO, "SCRO", 14, 3},
      {kTagPANO, "PANO", 11, 20},    {kTagRADI, "RADI", 15, 1},   {kBLND, "BLND", 11, 0x1000},
      {kTagUNIV, "UNIV", 0xFF, 0},   {kTagTEXT, "TEXT", 0xFF, 0}, {kTagCLIP, "CLIP", 0xFF, 0},
      {kTagBTTN, "BTTN", 0xFF, 0},   {kTagCHCK, "CHCK", 0xFF, 0}, {kTagCMBO, "CMBO", 0xFF, 0},
      {kTagLBOX, "LBOX", 0xFF, 0},   {kTagEFLD, "EFLD", 0xFF, 0}, {kTagDSEA, "DSEA", 0xFF, 0},
      {kTagAPPL, "APPL", 0xFF, 0},   {kTagSIDE, "SIDE", 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagText);
    ClassSelf self = SelfOfTag(c.tag);
    void* made = nullptr;
    ASSERT_EQ((*self)->createElement(self, &made), kSuccess);
    OwnedBlock chunk(made);
    // A new chunk is its tag, its total size, a word with one bit per property present, and the
    // values. Without properties that is 12 bytes; one dword makes 16. For IMAG the property is
    // 11, so the mask is 1 << 11 = 0x800.
    std::string expected = c.id == 0xFF ? TagBytes(c.tagText) + Le(12) + Le(0)
                                        : TagBytes(c.tagText) + Le(16) + Le(1u << c.id) + Le(c.value);
    EXPECT_EQ(Bytes(chunk), expected);
  }
  ClassSelf fallback = SelfOf(&kElementClassRecords[kClassFallback]);
  // Points at something on purpose, so that the check for null shows the call cleared it.
  void* made = &made;
  EXPECT_EQ((*fallback)->createElement(fallback, &made), kNotImpl);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ((*fallback)->createElement(fallback, nullptr), kInvalidArg);
}

// Out of memory at each step: the operations report 14 (or fail) and leave no half-made chunk.
TEST_F(ElementClassesTest, OutOfMemoryAtEachStep) {
  for (int32_t step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    ClassSelf self = SelfOfTag(kTagIMAG);
    void* made = nullptr;
    // The counter says how many allocations still succeed before one fails: 0 fails the very next
    // one. Growing steps thus move the failure through the whole operation.
    SetOwnMemFailAfter(step);
    base::StatusCode status = (*self)->createElement(self, &made);
    // -1 switches the failures off, which has to happen before the next block is allocated.
    SetOwnMemFailAfter(-1);
    OwnedBlock chunk(made);
    // Once the step exceeds the number of allocations the call succeeds, and the element must then
    // be complete. There is no third outcome with a partly filled chunk.
    if (status == kSuccess) {
      EXPECT_EQ(Bytes(chunk), TagBytes("IMAG") + Le(16) + Le(1u << 11) + Le(0x401));
    } else {
      EXPECT_EQ(status, kErrorOutOfMemory);
      EXPECT_EQ(made, nullptr);
    }
  }
  OwnedBlock chunk = Chunk(kTagIMAG);
  SetText(chunk, kPropName, "Meer");
  Entry e(chunk);
  SearchHit templ{};
  void* list = nullptr;
  // Set after the chunk is ready, so that the failing allocation belongs to the search and not to
  // the preparation.
  SetOwnMemFailAfter(0);
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, &templ, "meer", kSearchNames), kErrorOutOfMemory);
  SetOwnMemFailAfter(-1);
  OwnFreeMem(list);
  // A hit list that already holds hits keeps them; new ones are appended.
  list = nullptr;
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, &templ, "meer", kSearchNames), kSuccess);
  EXPECT_EQ(e.ops().searchElement(&e.entry, nullptr, &list, &templ, "Me", kSearchNames), kSuccess);
  // Each search finds the name once, so two records are expected. The second one belongs to "Me",
  // which matches at the start of "Meer".
  ASSERT_EQ(OwnMemSize(list), static_cast<int32_t>(2 * sizeof(SearchHit)));
  EXPECT_EQ(static_cast<const SearchHit*>(list)[1].position, 0);
  OwnFreeMem(list);
}

class ElementFilesTest : public ElementClassesTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because it installs the string lookup. TearDown goes the other
    // way round.
    ElementClassesTest::SetUp();
    // The process id keeps two runs on one machine from sharing, and deleting, the same folder.
    folder_ = std::filesystem::temp_directory_path() / ("element_classes_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ElementClassesTest::TearDown();
  }
  std::string Write(const char* name, const std::string& bytes) {
    std::filesystem::path path = folder_ / name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path.string();
  }
  // The result is wrapped whatever the status, so an element made against expectation is still
  // freed. A refused call gives an owner holding null.
  OwnedBlock FromFile(uint32_t tag, const std::string& file, base::StatusCode expected = kSuccess) {
    ClassSelf self = SelfOfTag(tag);
    void* made = nullptr;
    EXPECT_EQ((*self)->createElementFromFile(self, 0, file.c_str(), &made), expected);
    return OwnedBlock(made);
  }
  std::filesystem::path folder_;
};

std::string DataOf(const void* chunk, uint32_t id) {
  const uint8_t* value = QueryTagParamExists(chunk, id);
  // The length word decides how much is read, so zeros inside the data survive. The marker keeps a
  // missing property apart from one that holds no bytes.
  return value == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(value + 4), LoadLe32(value));
}

TEST_F(ElementFilesTest, ElementsFromFiles) {
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  std::string jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
  OwnedBlock picture = FromFile(kTagIMAG, Write("foto.JPG", jpeg));
  EXPECT_EQ(DataOf(picture, 22), jpeg);
  EXPECT_EQ(QueryTagParamDefault(picture, 14, 0), 1u);
  EXPECT_EQ(QueryTagParamDefault(picture, 11, 0), 0x401u);  // the defaults of CreateElement stay

  // A file that cannot be read is no error: the element is made with its defaults, without data
  // and without a type.
  OwnedBlock missing = FromFile(kTagIMAG, (folder_ / "fehlt.jpg").string());
  EXPECT_EQ(DataOf(missing, 22), "<none>");
  EXPECT_EQ(QueryTagParamExists(missing, 14), nullptr);
  EXPECT_EQ(QueryTagParamDefault(missing, 11, 0), 0x401u);

  OwnedBlock clip = FromFile(kTagCLIP, Write("karte.wmf", "WMF!"));
  EXPECT_EQ(DataOf(clip, 13), "WMF!");
  EXPECT_EQ(QueryTagParamDefault(clip, 12, 0), 0x500u);

  OwnedBlock pano = FromFile(kTagPANO, Write("rund.png", "\x89PNG"));
  EXPECT_EQ(DataOf(pano, 17), "\x89PNG");
  // The type follows the extension, 3 for png here and in the ImageMagick test. The four bytes
  // written are no complete picture, so the contents are not examined.
  EXPECT_EQ(QueryTagParamDefault(pano, 16, 0), 3u);
  EXPECT_EQ(QueryTagParamDefault(pano, 11, 0), 20u);

  OwnedBlock text = FromFile(kTagTEXT, Write("brief.rtf", "{\\rtf1 Hallo}"));
  Entry t(text);
  const void* data = nullptr;
  uint32_t size = 0, type = 0;
  // Reading through getElementData also shows that the text landed in the slot that the element
  // uses by default.
  EXPECT_EQ(t.ops().getElementData(&t.entry, nullptr, &data, &size, &type), kSuccess);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "{\\rtf1 Hallo}");
  EXPECT_EQ(type, 0x301u);

  // Classes that need no file make their plain element; a class that cannot keep one refuses.
  OwnedBlock button = FromFile(kTagBTTN, Write("x.txt", "x"));
  EXPECT_EQ(Bytes(button), TagBytes("BTTN") + Le(12) + Le(0));
  // Refusal gives no element at all, unlike the missing picture above, which still gives a plain
  // one.
  OwnedBlock blender = FromFile(kBLND, Write("szene.blend", "BLENDER"), kNotImpl);
  EXPECT_EQ(blender.Get(), nullptr);
  OwnedBlock appl = FromFile(kTagAPPL, Write("x.qdk", "x"), kNotImpl);
  EXPECT_EQ(ValidateQdkObject(picture, OwnMemSize(picture)), kSuccess);
  EXPECT_EQ(ValidateQdkObject(text, OwnMemSize(text)), kSuccess);
}

// Pictures of every kind that the picture request offers, written by ImageMagick: each becomes a
// picture (and a panorama) element holding the file byte for byte, typed by its extension.
TEST_F(ElementFilesTest, PicturesMadeByImageMagick) {
#if defined(_WIN32)
  GTEST_SKIP() << "ImageMagick runs on the build machine, not under Windows";
#endif
  if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Case {
    const char* name;
    uint32_t type;
    bool panorama;  // offered by the panorama request too
  } cases[] = {{"bild.jpg", 0x001, true}, {"bild.bmp", 0x002, true}, {"bild.png", 0x003, true},
               {"bild.tga", 0x004, true}, {"bild.tif", 0x005, true}, {"bild.gif", 0x006, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file = folder_ / c.name;
    std::string command = "/usr/bin/convert -size 24x16 gradient:red-blue '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    // An empty file would make the comparison of bytes below meaningless, so it ends the test.
    ASSERT_FALSE(bytes.empty());
    for (uint32_t tag : {kTagIMAG, kTagPANO}) {
      // The panorama class does not offer gif, so that file is tried as a picture only.
      if (tag == kTagPANO && !c.panorama) continue;
      OwnedBlock chunk = FromFile(tag, file.string());
      Entry e(chunk);
      const void* data = nullptr;
      uint32_t size = 0, type = 0;
      EXPECT_EQ(e.ops().getElementData(&e.entry, nullptr, &data, &size, &type), kSuccess);
      ASSERT_EQ(size, bytes.size());
      EXPECT_EQ(std::memcmp(data, bytes.data(), size), 0);
      EXPECT_EQ(type, c.type);
    }
    // The picture's extension is one of the class's patterns.
    base::StatusCode status;
    std::vector<std::string> patterns = Extensions(kTagIMAG, &status);
    // The extension comes with its dot, which the patterns do not have.
    std::string extension = file.extension().string().substr(1);
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), extension), patterns.end());
  }
}

TEST_F(ElementFilesTest, MovieNamesRelativeToThePresentation) {
  std::string movie = Write("film.mpg", "\0\0\x01\xBA");
  OwnedBlock absolute = FromFile(kTagMOVI, movie);  // no presentation: the name stays whole
  // The stored name includes its terminating zero, which DataOf shows because it goes by the
  // length word.
  EXPECT_EQ(DataOf(absolute, 11), movie + std::string(1, '\0'));
  EXPECT_EQ(QueryTagParamDefault(absolute, 22, 0), 1u);
  EXPECT_EQ(QueryTagParamExists(absolute, 23), nullptr);  // a name: no storage kind

  // The host writes the path of the open presentation into the buffer it is handed. Other events
  // pass by unanswered.
  SetElementHostHook([](uint32_t event, void*, void*, void* data) -> int32_t {
    if (event == kHostPresentationPath) std::strcpy(static_cast<char*>(data), "C:\\Shows\\reise.qdk");
    return 0;
  });
  OwnedBlock relative = FromFile(kTagMOVI, "C:\\Shows\\filme\\meer.mpg");
  // The folder of the presentation, C:\Shows\, is taken off. What remains has 14 characters, and
  // the stored zero makes it 15.
  EXPECT_EQ(DataOf(relative, 11), std::string("filme\\meer.mpg\0", 15));
  OwnedBlock elsewhere = FromFile(kTagMOVI, "D:\\meer.mpg");
  // A file on another drive cannot be named relative to the presentation and keeps its full path.
  EXPECT_EQ(DataOf(elsewhere, 11), std::string("D:\\meer.mpg\0", 12));
  // A name too long for the path buffer is refused and not cut, since a shortened name would point
  // at another file.
  FromFile(kTagMOVI, std::string(300, 'x'), kInvalidArg);
}

// --- Texts for the host, the page calls ---

struct Event {
  uint32_t event, propertyId, descType, flag;
  bool operator==(const Event&) const = default;
};
std::vector<Event> g_events;
int32_t RecordEvent(uint32_t event, void*, void*, void* data) {
  // The meaning of data depends on the event: for language texts it points to a structure, for the
  // layer page events it is a number carried in the pointer itself and must not be followed.
  if (event == kHostLanguageTexts) {
    auto* t = static_cast<LanguageTexts*>(data);
    g_events.push_back({event, t->propertyId, t->descType, t->flag});
  } else {
    g_events.push_back({event, 0, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data))});
  }
  // 0 lets the caller go on; the end of the language text test shows what another value does.
  return 0;
}

TEST_F(ElementClassesTest, LanguageTextsHandedToTheHost) {
  SetElementHostHook(RecordEvent);
  using E = std::vector<Event>;
  auto fill = [](OwnedBlock& c, uint32_t textsId) {
    SetDesc(c, kPropTooltips, kDescTexts, {{0, "tip"}});
    SetDesc(c, textsId, kDescTexts, {{0, "t"}});
  };
  // Flag 1 asks for a text element's texts, 2 for the tooltips and 4 for the items of lists and
  // combo boxes. An event carries the one flag that caused it, so 1 | 2 | 4 arrives as 2 and 1. A
  // button's caption is not passed for 1 or 4.
  struct Case {
    uint32_t tag, textsId, flags;
    E events;
  } cases[] = {
      {kTagTEXT, 22, 1 | 2 | 4, E{{3, 8, 0x102, 2}, {3, 22, 0x102, 1}}},  // no types property: not passed
      {kTagTEXT, 22, 1, E{{3, 22, 0x102, 1}}},
      {kTagLBOX, 12, 4, E{{3, 12, 0x102, 4}}},
      {kTagCMBO, 12, 4 | 2, E{{3, 8, 0x102, 2}, {3, 12, 0x102, 4}}},
      {kTagBTTN, 12, 4 | 1, E{}},
      {kTagIMAG, 22, 2, E{{3, 8, 0x102, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    g_events.clear();
    OwnedBlock chunk = Chunk(c.tag);
    // Property 22 of a picture holds a file name or bytes, not a descriptor of texts, so here the
    // tooltip is set alone.
    if (c.tag == kTagIMAG) {
      SetDesc(chunk, kPropTooltips, kDescTexts, {{0, "tip"}});
    } else {
      fill(chunk, c.textsId);
    }
    Entry e(chunk);
    EXPECT_EQ(e.ops().processLanguageTexts(&e.entry, nullptr, c.flags), kSuccess);
    EXPECT_EQ(g_events, c.events);
  }
  // With the types property the text element passes both.
  g_events.clear();
  OwnedBlock text = Chunk(kTagTEXT);
  SetDesc(text, 22, kDescTexts, {{0, "t"}});
  SetDesc(text, 23, kDescTextTypes, {Num(0, 0x300)});
  Entry e(text);
  EXPECT_EQ(e.ops().processLanguageTexts(&e.entry, nullptr, 1), kSuccess);
  // The types follow their texts under the same flag, so a host that reorders languages can change
  // both alike.
  EXPECT_EQ(g_events, (E{{3, 22, 0x102, 1}, {3, 23, 0x107, 1}}));
  // A hook's failure ends the walk and is the result.
  SetElementHostHook([](uint32_t, void*, void*, void*) -> int32_t { return kFail; });
  EXPECT_EQ(e.ops().processLanguageTexts(&e.entry, nullptr, 1), kFail);
}

TEST_F(ElementClassesTest, LayerPagesToldToTheHost) {
  SetElementHostHook(RecordEvent);
  PresentationDocument* doc = CreateDocument();
  OwnedBlock appl = Chunk(kTagAPPL), plain = Chunk(kTagSIDE), front = Chunk(kTagSIDE), back = Chunk(kTagSIDE);
  SetDword(front, kSideFlags, 1);
  SetDword(back, kSideFlags, 2);
  void* entry = nullptr;
  AddDocumentObject(doc, appl, -1, -1, 0, &entry);
  // Drops whatever adding the root may have recorded, so that the list holds page events alone.
  g_events.clear();
  EXPECT_EQ(AddDocumentObject(doc, plain, -1, -1, kPageInsertNotify, &entry), kDocPage);  // not a layer page
  EXPECT_EQ(AddDocumentObject(doc, front, -1, -1, 0, &entry), kDocPage);                  // no flag 8
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(AddDocumentObject(doc, front, -1, -1, kPageInsertNotify, &entry), kDocPage);
  EXPECT_EQ(AddDocumentObject(doc, back, -1, -1, kPageInsertNotify | 1, &entry), kDocPage);
  // The number handed over is the flags of the call: 8 for the first page and 8 | 1 = 9 for the
  // second.
  EXPECT_EQ(g_events, (std::vector<Event>{{kHostLayerPageInserted, 0, 0, 8}, {kHostLayerPageInserted, 0, 0, 9}}));
  g_events.clear();
  OwnFreeMem(RemoveDocumentObject(doc, kDocPage, 0, 0));  // the plain page
  // Removing the plain page moved the others down by one, so the background page, added as the
  // fourth, is now at index 2. Just this removal is reported, since the plain page is no layer.
  OwnFreeMem(RemoveDocumentObject(doc, kDocPage, 0, 2));  // the background page
  EXPECT_EQ(g_events, (std::vector<Event>{{kHostLayerPageRemoved, 0, 0, 0}}));
  DestroyDocument(doc);
}

// --- Damaged chunks ---

// A chunk whose size word claims more than its block holds, or whose values run past it, reads as
// one without properties.
TEST_F(ElementClassesTest, DamagedChunksReadAsEmpty) {
  OwnedBlock good = Chunk(kTagIMAG);
  SetText(good, kPropName, "Meer");
  SetText(good, ids::kImagPicture, "meer.jpg");
  SetDword(good, ids::kImagMediaType, kLinkedFile);
  std::string bytes = Bytes(good);
  // The damage is done by offset: the tag is at 0, the size word at 4, the property mask at 8 and
  // the length of the first value at 12. Each case changes one of these words and leaves the rest
  // intact.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"size word too large", bytes.substr(0, 4) + Le(static_cast<uint32_t>(bytes.size() + 1)) + bytes.substr(8)},
      {"value length too large", bytes.substr(0, 12) + Le(0x7FFFFFFF) + bytes.substr(16)},
      {"unknown property", bytes.substr(0, 8) + Le(LoadLe32(bytes.data() + 8) | (1u << 30)) + bytes.substr(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedBlock chunk(OwnAllocMem(static_cast<uint32_t>(c.bytes.size())));
    std::memcpy(chunk.Get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Name(chunk), "unbenannt");
    // Searches everywhere but without the exact flag. With it, "Meer" would be missed because of
    // its capital, and an empty result would prove nothing.
    EXPECT_TRUE(Search(chunk, "meer", ~0u & ~authorlib::kSearchExact).empty());
    Entry e(chunk);
    EXPECT_TRUE(Media(&e.entry).empty());
    const void* data = nullptr;
    uint32_t size = 1, type = 1;
    EXPECT_EQ(e.ops().getElementData(&e.entry, nullptr, &data, &size, &type), kSuccess);
    EXPECT_EQ(size, 0u);
    // Storing into a damaged chunk has to fail, because working out the new layout would mean
    // relying on lengths that do not hold.
    EXPECT_EQ(e.ops().setElementMedia(&e.entry, 0, &e.entry.chunk, "x.jpg", 22, 0), kFail);
  }
  // Every prefix of a sound chunk is refused cleanly.
  for (size_t n = 0; n < bytes.size(); ++n) {
    // The block is exactly as long as the prefix, so reading beyond it would leave the allocation.
    // Length 0 is included and has nothing to copy.
    OwnedBlock chunk(OwnAllocMem(static_cast<uint32_t>(n)));
    if (n != 0) std::memcpy(chunk.Get(), bytes.data(), n);
    // The class comes from the known tag. The Entry helper would read the tag from the chunk, and
    // the shortest prefixes do not even hold its four bytes.
    ElementEntry entry{FindElementClass(kTagIMAG), chunk.Get(), 0};
    char buffer[kElementTextSize];
    EXPECT_EQ(kElementClassRecords[kClassIMAG].objectOperations->getElementName(&entry, buffer, 0), kSuccess);
    EXPECT_STREQ(buffer, "unbenannt");
  }
}

TEST_F(ElementClassesTest, EntriesWithoutAClassAreRefused) {
  OwnedBlock chunk = Chunk(kTagIMAG);
  ElementEntry entry{nullptr, chunk.Get(), 0};
  // Taken straight from the table, because the usual way to the operations goes through the
  // entry's class, which is missing here.
  const ObjectOperations& ops = *kElementClassRecords[kClassIMAG].objectOperations;
  char buffer[kElementTextSize];
  int32_t image = 0;
  EXPECT_EQ(ops.getElementName(&entry, buffer, 0), kInvalidArg);
  EXPECT_EQ(ops.getElementIcon(&entry, 0, &image), kInvalidArg);
  EXPECT_EQ(ops.getElementName(nullptr, buffer, 0), kInvalidArg);
  ElementClass foreign{kTagIMAG, nullptr, nullptr, nullptr};  // a class without our records
  // The tag is the right one, yet the class is refused: what counts is that it leads to one of the
  // library's own records, not what tag it bears.
  entry.elementClass = &foreign;
  EXPECT_EQ(
      ops.enumElementMedia(
          &entry, [](const void*, const char*, uint32_t, uint32_t, void*, uint32_t, uint32_t) -> int32_t { return 1; },
          nullptr),
      kInvalidArg);
}

}  // namespace
