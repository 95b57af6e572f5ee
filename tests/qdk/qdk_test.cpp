// Container records: exact bytes of the format, the locating and editing operations, damaged records,
// the file reader and the geometry edits.
#include "qdk/qdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/strutil.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace qdk::ids;
using namespace tests;

namespace {

using Bytes = std::vector<uint8_t>;

// Spells out the words with the lowest byte first, whatever the byte order of the machine, so
// expected records can be written as numbers.
Bytes Le(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Takes exactly four characters without a closing zero; the argument must have at least that many.
Bytes Tag(const char* t) { return Bytes(t, t + 4); }

Bytes Of(const void* block) {
  const auto* p = static_cast<const uint8_t*>(block);
  return Bytes(p, p + OwnMemSize(block));
}

// The block is as large as the vector, so size checks see the intended length. An empty vector may
// have a null data pointer, hence the test before the copy.
OwnedBlock Block(const Bytes& bytes) {
  OwnedBlock b(OwnAllocMem(static_cast<uint32_t>(bytes.size())));
  if (!bytes.empty()) std::memcpy(b, bytes.data(), bytes.size());
  return b;
}

// A QdkData value (length word, bytes) as a vector.
Bytes Data(const Bytes& bytes) { return Cat({Le({static_cast<uint32_t>(bytes.size())}), bytes}); }
// The closing zero counts in the length word: "ab" becomes the length 3, two letters and a zero, 7
// bytes in all.
Bytes Text(const std::string& s) { return Data(Cat({Bytes(s.begin(), s.end()), Bytes{0}})); }

// The first letter ends up in the lowest byte: 'A' is 0x41, 'P' 0x50 and 'L' 0x4C, so "APPL" reads
// as 0x4C505041 and is stored in reading order.
TEST(QdkFormat, TagWordsAreTheLettersInOrder) {
  EXPECT_EQ(MakeTag("APPL"), 0x4C505041u);
  uint8_t bytes[4];
  StoreLe32(bytes, kTagSIDE);
  EXPECT_EQ(std::memcmp(bytes, "SIDE", 4), 0);
}

// Takes one dword through its life: the empty chunk has 12 bytes, adding id 5 sets bit 0x20 and
// makes 16, replacing keeps 16, removing returns to 12.
TEST(QdkFormat, DwordAddReplaceRemove) {
  OwnedBlock chunk;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({12, 0})}));
  // Starts with nonzero words, so the later checks prove that the call writes all four and does
  // not merely set bits.
  uint32_t added[4] = {9, 9, 9, 9};
  ASSERT_EQ(InsertTagParam(chunk.Address(), 5, 0x00FF00, nullptr, added), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({16, 0x20, 0x00FF00})}));
  EXPECT_EQ(added[0], 0x20u);
  EXPECT_EQ(added[1] | added[2] | added[3], 0u);
  OwnedBlock old;
  ASSERT_EQ(InsertTagParam(chunk.Address(), 5, 0x123456, old.Address(), added), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({16, 0x20, 0x123456})}));
  EXPECT_EQ(added[0], 0u);  // replaced, not added
  EXPECT_EQ(Of(old), Le({0x00FF00}));
  // Dropping the earlier value makes sure that what is seen next comes from the next call alone.
  old.Reset();
  ASSERT_EQ(RemoveTagParam(chunk.Address(), 5, old.Address()), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({12, 0})}));
  EXPECT_EQ(Of(old), Le({0x123456}));
  old.Reset();
  ASSERT_EQ(RemoveTagParam(chunk.Address(), 5, old.Address()), kSuccess);  // absent: nothing to do
  EXPECT_EQ(old.Get(), nullptr);
}

// Follows the second mask word from its creation with the first id above 31 to its removal with
// the last one, along with bit 31 of the first mask.
TEST(QdkFormat, SecondMaskComesAndGoes) {
  OwnedBlock chunk = Block(Cat({Tag("UNIV"), Le({20, 0x21, 7, 0xAA})}));  // ids 0 and 5
  Bytes keyframes = Le({0});                                              // an empty QdkDescList
  // The chunk grows by 8 bytes, from 20 to 28: 4 for the new mask and 4 for the list's length
  // word. Bit 31 turns 0x21 into 0x80000021.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 32, keyframes.data()), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({28, 0x80000021u, 7, 0xAA, 1, 0})}));
  ASSERT_EQ(InsertTagParam(chunk.Address(), 33, 0u), kSuccess);  // a flag: a bit, no bytes
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({28, 0x80000021u, 7, 0xAA, 3, 0})}));
  OwnedBlock empty(CreateEmptyDesc());
  // The descriptor goes between ids 0 and 5, so the second mask and the list behind it have to
  // move.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 3, static_cast<const void*>(empty)), kSuccess);
  uint8_t* at = nullptr;
  ASSERT_EQ(QueryTagParam(chunk, 33, &at), kSuccess);
  EXPECT_EQ(at, chunk.As<uint8_t>() + OwnMemSize(chunk));  // flags take no bytes
  ASSERT_EQ(RemoveTagParam(chunk.Address(), 3), kSuccess);
  // The flag 33 still needs the second mask, which stays with the value 2; only the list's 4 bytes
  // go.
  ASSERT_EQ(RemoveTagParam(chunk.Address(), 32), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({24, 0x80000021u, 7, 0xAA, 2})}));
  // With the last id of the group gone, its mask word disappears and bit 31 is cleared, which
  // restores the 20 bytes of the start.
  ASSERT_EQ(RemoveTagParam(chunk.Address(), 33), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({20, 0x21, 7, 0xAA})}));
  // Ids of a group whose mask is missing are not present, and are reported so.
  EXPECT_EQ(QueryTagParam(chunk, 32, &at), kParamNotPresent);
  EXPECT_EQ(QueryTagParamExists(chunk, 32), nullptr);
}

// Checks that values lie in id order: a descriptor with id 3 goes between the dwords 1 and 5
// without changing them.
TEST(QdkFormat, DescriptorGoesBetweenItsNeighbours) {
  OwnedBlock chunk = Block(Cat({Tag("UNIV"), Le({20, 0x22, 0x1111, 0x5555})}));  // ids 1 and 5
  uint8_t* place = nullptr;
  // A lookup succeeds for an absent id whose mask group exists and gives the place for insertion,
  // so success alone does not prove presence; QueryTagParamExists tells the two apart.
  ASSERT_EQ(QueryTagParam(chunk, 3, &place), kSuccess);
  EXPECT_EQ(place, chunk.As<uint8_t>() + 16);  // where 3 would go: behind id 1's value
  EXPECT_EQ(QueryTagParamExists(chunk, 3), nullptr);
  // The size word 11 is 4 for the mask and 7 for the text. With its own size word the descriptor
  // takes 15 bytes, so the chunk grows from 20 to 35.
  Bytes events = Cat({Le({11, 0x4}), Text("ab")});  // descriptor 0x105 with script 2 = "ab"
  ASSERT_EQ(InsertTagParam(chunk.Address(), 3, events.data()), kSuccess);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({35, 0x2A, 0x1111}), events, Le({0x5555})}));
  uint8_t* desc = QueryTagParamExists(chunk, 3);
  ASSERT_NE(desc, nullptr);
  uint8_t* script = QueryDescParamExists(desc, 2, kDescEvents);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(LoadLe32(script), 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(script + 4), "ab");
  // A present id gives its stored value, an absent one the caller's default.
  EXPECT_EQ(QueryTagParamDefault(chunk, 5, 9), 0x5555u);
  EXPECT_EQ(QueryTagParamDefault(chunk, 9, 640), 640u);
  EXPECT_EQ(ValidateQdkObject(chunk, static_cast<uint32_t>(OwnMemSize(chunk))), kSuccess);
}

// A value's length follows from its type, so a walk cannot get past an id the schema does not
// know. Such chunks fail on edits without being changed.
TEST(QdkFormat, UnknownIdsAndTags) {
  // Bit 11 is no UNIV property: every walk that passes it fails.
  OwnedBlock chunk = Block(Cat({Tag("UNIV"), Le({20, 0x821, 1, 2})}));
  uint8_t* at = nullptr;
  // Id 32 has no mask group here, yet the answer is kFail and not kParamNotPresent, because bit 11
  // is met first.
  EXPECT_EQ(QueryTagParam(chunk, 32, &at), kFail);
  EXPECT_EQ(QueryTagParam(chunk, 0, &at), kSuccess);  // found before the walk reaches bit 11
  // Replacing id 0 fails although looking it up works: an edit does not accept an unknown property
  // further on.
  EXPECT_EQ(InsertTagParam(chunk.Address(), 0, 5), kFail);
  EXPECT_EQ(RemoveTagParam(chunk.Address(), 5), kFail);
  EXPECT_EQ(ValidateQdkObject(chunk, 20), kFail);
  uint32_t masks[4];
  EXPECT_EQ(GetTagPresenceMask(chunk, masks), kFail);
  EXPECT_EQ(Of(chunk), Cat({Tag("UNIV"), Le({20, 0x821, 1, 2})}));  // nothing changed
  EXPECT_EQ(InsertTagParam(chunk.Address(), 11, 5), kFail);         // no type in the schema

  OwnedBlock odd;
  // A tag without a schema can still be created as an empty chunk, but properties can be neither
  // added nor looked up.
  ASSERT_EQ(CreateQdkObject(MakeTag("ZZZZ"), odd.Address()), kSuccess);
  EXPECT_EQ(FindTagSchema(odd), nullptr);
  EXPECT_EQ(InsertTagParam(odd.Address(), 0, 1), kFail);
  EXPECT_EQ(QueryTagParam(odd, 0, &at), kFail);
  odd.Reset();
  EXPECT_EQ(CreateQdkObject(0, odd.Address()), kInvalidArg);
  EXPECT_EQ(InsertTagParam(nullptr, 0, 1), kInvalidArg);
  // Both a missing address and an address that holds null are refused as arguments.
  void* none = nullptr;
  EXPECT_EQ(InsertTagParam(&none, 0, 1), kInvalidArg);
}

// The four mask words cover ids 0 to 127; id 200 would belong to word 200 / 32 = 6, beyond the
// caller's array.
TEST(QdkFormat, AddedMaskRefusesIdsFrom128) {
  OwnedBlock chunk;
  CreateQdkObject(kTagUNIV, chunk.Address());
  uint32_t added[4];
  EXPECT_EQ(InsertTagParam(chunk.Address(), 200, 1, nullptr, added), kFail);
  EXPECT_EQ(InsertTagParam(chunk.Address(), 31, 1), kFail);  // 31 is never a property
}

// Pins the schema tables: the count notices an added or lost property, the chosen pairs check
// single types. A pair with kQdkTypeNone states that the tag does not have that id.
TEST(QdkFormat, SchemasAreComplete) {
  struct Case {
    uint32_t tag;
    std::vector<std::pair<uint32_t, uint32_t>> some;  // (id, type) pairs to check
    uint32_t count;                                   // number of properties
  };
  const Case cases[] = {
      {kTagAPPL,
       {{kApplPages, kQdkTypeChunkList},
        {kApplPageDirectory, kQdkTypeDescList},
        {kApplPassword, kQdkTypeDesc},
        {kApplEmbeddedFiles, kQdkTypeDescList},
        {kPropOutline, kQdkTypeNone},
        {31, kQdkTypeNone}},
       28},
      {kTagSIDE,
       {{kSideObjects, kQdkTypeChunkList},
        {kSideFlags, kQdkTypeDword},
        {kSideSearchTitle, kQdkTypeDesc},
        {kPropLeft, kQdkTypeNone}},
       13},
      {kTagUNIV, {{kPropOutline, kQdkTypeDesc}, {kPropKeyframes, kQdkTypeDescList}, {kProp33, kQdkTypeFlag}}, 13},
      {kTagTEXT, {{kTextTexts, kQdkTypeDesc}, {kTextOriginY, kQdkTypeDword}, {26, kQdkTypeNone}}, 28},
      {kTagIMAG, {{kPropOutline, kQdkTypeNone}, {kImagPicture, kQdkTypeData}}, 17},
      {kTagVECT, {{kVectProp22, kQdkTypeDword}, {kPropKeyframes, kQdkTypeNone}}, 14},
      {kTagMOVI, {{kMoviProp11, kQdkTypeData}, {kMoviProp23, kQdkTypeDword}}, 15},
      {kTagLINE, {{kPropLeft, kQdkTypeNone}, {kPropOutline, kQdkTypeDesc}, {kLineProp22, kQdkTypeDword}}, 9},
      {kTagWOBJ, {{kWobjTexts, kQdkTypeDesc}, {kWobjFont, kQdkTypeDesc}, {kWobjProp22, kQdkTypeDword}}, 22},
      {kTagCLIP, {{kClipProp13, kQdkTypeData}}, 15},
      {kTagSCRO, {{kScroTexts, kQdkTypeDesc}, {kScroTextTypes, kQdkTypeDesc}}, 23},
      {kTagPANO, {{kPanoProp15, kQdkTypeDesc}, {kPanoProp17, kQdkTypeData}, {kPanoProp18, kQdkTypeDword}}, 20},
      {kTagDSEA, {{kDseaProp11, kQdkTypeData}, {kPropKeyframes, kQdkTypeNone}}, 11},
      {kTagFLSH, {{kFlshProp13, kQdkTypeData}}, 15},
      {kTagBTTN, {{kControlTexts, kQdkTypeDesc}, {kControlFont, kQdkTypeDesc}, {15, kQdkTypeNone}}, 17},
      {kTagCHCK, {{kControlFont, kQdkTypeDesc}}, 17},
      {kTagRADI, {{kRadiProp15, kQdkTypeDword}}, 18},
      {kTagCMBO, {{kCmboProp17, kQdkTypeDword}}, 20},
      {kTagLBOX, {{kLboxProp16, kQdkTypeDword}, {17, kQdkTypeNone}}, 19},
      {kTagEFLD, {{kControlTexts, kQdkTypeDesc}}, 17},
  };
  for (const Case& c : cases) {
    const uint8_t* schema = FindTagSchemaByTag(c.tag);
    ASSERT_NE(schema, nullptr);
    for (auto [id, type] : c.some) EXPECT_EQ(GetSchemaParamType(id, schema), type) << id;
    uint32_t n = 0;
    const uint8_t* p = schema;
    for (; p[0] != 0xFF; p += 2) ++n;
    // The table ends with two 0xFF bytes, so the type position of the end mark is filled as well.
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(n, c.count);
  }
  struct DescCase {
    uint32_t type;
    uint32_t count;
    uint32_t id;
    uint32_t idType;
  };
  const DescCase descs[] = {{kDescBorder, 4, kBorderWidth, kQdkTypeDword},
                            {kDescOutline, 5, kOutlinePoints, kQdkTypeData},
                            {kDescTexts, 31, 30, kQdkTypeData},
                            {kDescFont, 9, kFontFileBytes, kQdkTypeData},
                            {kDescPageEntry, 8, kPageEntryKeywords, kQdkTypeDesc},
                            {kDescEvents, 18, 17, kQdkTypeData},
                            {kDescSound, 6, kSoundProp5, kQdkTypeData},
                            {kDescTextTypes, 31, 30, kQdkTypeDword},
                            {kDescPassword, 3, kPasswordKeyed, kQdkTypeFlag},
                            {kDescKeyframe, 6, kKeyValues, kQdkTypeData}};
  // Descriptor tables have the same form of (id, type) pairs and are checked by their number and
  // one chosen id each.
  for (const DescCase& d : descs) {
    const uint8_t* schema = FindDescSchema(d.type);
    ASSERT_NE(schema, nullptr);
    uint32_t n = 0;
    for (const uint8_t* p = schema; p[0] != 0xFF; p += 2) ++n;
    EXPECT_EQ(n, d.count) << std::hex << d.type;
    EXPECT_EQ(GetSchemaParamType(d.id, schema), d.idType);
  }
  // Numbers that name no descriptor type give null and not some neighbouring table.
  EXPECT_EQ(FindDescSchema(0x10A), nullptr);
  EXPECT_EQ(FindDescSchema(0xFF), nullptr);
}

// Every descriptor and descriptor-list property of every schema names its descriptor type, but for
// the few whose type nothing in the system knows; an element tag answers for the shared element ids
// also where its schema leaves them out.
TEST(QdkFormat, DescriptorTypesOfProperties) {
  // A descType of 0 covers several cases: the property is no descriptor, its type is not known, or
  // the owner itself is not known.
  struct Case {
    uint32_t owner;
    uint32_t id;
    uint32_t descType;
  };
  const Case cases[] = {
      {kTagAPPL, kPropScripts, kDescEvents},
      {kTagAPPL, kApplPageDirectory, kDescPageEntry},
      {kTagAPPL, kApplSoundList, kDescSound},
      {kTagAPPL, kApplProp18, 0},
      {kTagAPPL, kApplDefaultFont, kDescFont},
      {kTagAPPL, kApplPassword, kDescPassword},
      {kTagAPPL, kApplEmbeddedFiles, kDescFont},
      {kTagAPPL, kApplPages, 0},
      {kTagAPPL, kPropOutline, 0},
      {kTagSIDE, kSideProp8, kDescTexts},
      {kTagSIDE, kSideKeywords, kDescTexts},
      {kTagSIDE, kSideProp23, 0},
      {kTagSIDE, kPropOutline, 0},
      {kTagUNIV, kPropOutline, kDescOutline},
      {kTagUNIV, kPropTooltips, kDescTexts},
      {kTagUNIV, kPropKeyframes, kDescKeyframe},
      {kTagUNIV, kPropName, 0},
      {kTagIMAG, kPropOutline, kDescOutline},
      {kTagVECT, kPropKeyframes, kDescKeyframe},
      {kTagLINE, kPropBorder, kDescBorder},
      {kTagTEXT, kTextFont, kDescFont},
      {kTagTEXT, kTextTypes, kDescTextTypes},
      {kTagSCRO, kScroTexts, kDescTexts},
      {kTagSCRO, kScroTextTypes, kDescTextTypes},
      {kTagWOBJ, kWobjTexts, kDescTexts},
      {kTagWOBJ, kWobjFont, kDescFont},
      {kTagPANO, kPanoProp15, 0},
      {kTagLBOX, kControlFont, kDescFont},
      {kTagEFLD, kControlTexts, kDescTexts},
      {kTagTEXT, kControlFont, 0},
      {kDescPageEntry, kPageEntrySearchTitle, kDescTexts},
      {kDescPageEntry, kPageEntryFlags, 0},
      {kDescKeyframe, kKeyValues, 0},
      {MakeTag("ZZZZ"), kPropOutline, 0},
      {0x10A, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParamDescType(c.owner, c.id), c.descType) << std::hex << c.owner << " " << std::dec << c.id;
  }
}

// Gives the validator, the lookup and the insertion one kind of damage at a time. The insertion
// must refuse and leave the bytes exactly as they were.
TEST(QdkFormat, DamagedLengthsAreRefused) {
  struct Case {
    const char* name;
    Bytes chunk;
  };
  // The numbers contradict each other on purpose: in the first case id 6 claims 100 bytes while
  // only 4 are left, in the second a size of 14 leaves 2 bytes for a dword.
  const Case cases[] = {
      {"value length beyond the chunk", Cat({Tag("UNIV"), Le({20, 0x40, 100, 0})})},
      {"dword cut off", Cat({Tag("UNIV"), Le({14, 0x01}), Bytes{1, 2}})},
      {"size word below the header", Cat({Tag("UNIV"), Le({8, 0})})},
      {"second mask missing", Cat({Tag("UNIV"), Le({12, 0x80000000u})})},
      {"length word cut off", Cat({Tag("UNIV"), Le({14, 0x40}), Bytes{1, 0}})},
      {"five masks", Cat({Tag("UNIV"), Le({28, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0})})},
  };
  for (const Case& c : cases) {
    OwnedBlock chunk = Block(c.chunk);
    uint8_t* at = nullptr;
    EXPECT_EQ(ValidateQdkObject(chunk, c.chunk.size()), kFail) << c.name;
    // Id 33 belongs to the second mask, which is present in this case, so a lookup need not reach
    // the surplus fifth one. The insertion below still has to fail.
    if (std::string(c.name) != "five masks") {
      EXPECT_NE(QueryTagParam(chunk, 33, &at), kSuccess) << c.name;
    }
    EXPECT_EQ(InsertTagParam(chunk.Address(), 33, 0u), kFail) << c.name;
    EXPECT_EQ(Of(chunk), c.chunk) << c.name;
  }
  // A size word larger than the bytes present.
  Bytes ok = Cat({Tag("UNIV"), Le({16, 0x1, 5})});
  // The chunk says 16 bytes: 16 available are enough, 15 are fewer than it claims, and 11 do not
  // even hold the 12-byte header.
  EXPECT_EQ(ValidateQdkObject(ok.data(), 16), kSuccess);
  EXPECT_EQ(ValidateQdkObject(ok.data(), 15), kFail);
  EXPECT_EQ(ValidateQdkObject(ok.data(), 11), kFail);
}

// Walks chunk lists and descriptor lists through callbacks. A complete walk returns the number of
// entries, a damaged list -1.
TEST(QdkLists, WalkersStopAtDamage) {
  Bytes univ = Cat({Tag("UNIV"), Le({16, 1, 42})});
  Bytes empty = Cat({Tag("TEXT"), Le({12, 0})});
  Bytes list = Cat({Le({28}), univ, empty});
  auto count = [](uint8_t*, int32_t, void*) -> int32_t { return 1; };
  EXPECT_EQ(ProcessTagList(list.data(), count, nullptr), 2);
  // Offsets count from the list's length word: 4 for that word and 16 for the first chunk make 20.
  EXPECT_EQ(QueryTagListOffset(list.data(), 1), 20u);
  // 0 can stand for "no such entry", since an entry never starts before offset 4.
  EXPECT_EQ(QueryTagListOffset(list.data(), 2), 0u);
  struct Case {
    const char* name;
    Bytes list;
  };
  // Each list breaks one rule: an entry needs a 12-byte header, its size word must be at least 12,
  // and it must end inside the list. A size word of 0 would otherwise keep a walker in the same
  // place.
  const Case damaged[] = {
      {"entry smaller than a header", Cat({Le({20}), univ, Bytes{1, 2, 3, 4}})},
      {"size word below 12", Cat({Le({12}), Tag("UNIV"), Le({0, 0})})},
      {"size word 4", Cat({Le({24}), Tag("UNIV"), Le({4, 0}), Tag("UNIV"), Le({4, 0})})},
      {"chunk beyond the list", Cat({Le({16}), Tag("UNIV"), Le({20, 0, 0})})},
  };
  for (const Case& c : damaged) {
    // The first case begins with an intact chunk, yet the result is -1 and not the number of
    // entries already passed.
    EXPECT_EQ(ProcessTagList(c.list.data(), count, nullptr), -1) << c.name;
  }
  Bytes entry = Cat({Le({8, 0x1, 3})});  // page entry: offset 3
  Bytes descs = Cat({Le({24}), entry, entry});
  EXPECT_EQ(CountDescList(descs.data()), 2);
  // A descriptor's size word leaves itself out: size 8 takes 12 bytes, so the second entry starts
  // at 4 + 12 = 16.
  EXPECT_EQ(QueryDescListOffset(descs.data(), 1), 16u);
  EXPECT_EQ(ProcessDescList(descs.data(), count, nullptr), 2);
  // An entry's size must cover at least its 4-byte mask; here it is 2.
  Bytes shortEntry = Cat({Le({8}), Le({2, 0})});  // an entry without room for its mask
  EXPECT_EQ(CountDescList(shortEntry.data()), -1);
  Bytes overlong = Cat({Le({8}), Le({40, 0})});
  EXPECT_EQ(ProcessDescList(overlong.data(), count, nullptr), -1);
  Bytes none = Le({0});
  EXPECT_EQ(CountDescList(none.data()), 0);
  // A callback that returns 0 for the first entry makes the walk return 0, so a requested stop can
  // be told from damage.
  auto stop = [](uint8_t*, int32_t index, void*) -> int32_t { return index == 0 ? 0 : 1; };
  EXPECT_EQ(ProcessTagList(list.data(), stop, nullptr), 0);
}

// Builds a page entry value by value, then edits a copy inside a list, where the entry's size and
// the list's length must both follow.
TEST(QdkLists, DescBitsAndDescListEdits) {
  OwnedBlock desc(CreateEmptyDesc());
  ASSERT_EQ(Of(desc), Le({4, 0}));
  Bytes name = Text("Page 1");
  ASSERT_EQ(InsertDescParam(desc.Address(), 0, 100, kDescPageEntry), kSuccess);
  ASSERT_EQ(InsertDescParam(desc.Address(), 1, name.data(), kDescPageEntry), kSuccess);
  ASSERT_EQ(InsertDescParam(desc.Address(), 5, 77, kDescPageEntry), kSuccess);
  // The name takes 4 + 7 = 11 bytes, so the size word is 4 + 4 + 11 + 4 = 23, with bits 0, 1 and 5
  // set.
  EXPECT_EQ(Of(desc), Cat({Le({static_cast<uint32_t>(4 + 4 + name.size() + 4), 0x23, 100}), name, Le({77})}));
  std::vector<uint32_t> ids;
  auto collect = [](uint8_t*, uint32_t id, void* user) -> int32_t {
    static_cast<std::vector<uint32_t>*>(user)->push_back(id);
    return 1;
  };
  EXPECT_EQ(ProcessDescBits(desc, kDescPageEntry, collect, &ids), kSuccess);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 5}));
  // Without a schema for the type the walk cannot tell how long the values are and fails.
  EXPECT_EQ(ProcessDescBits(desc, 0x999, collect, &ids), kFail);

  // A list of two copies; then edit the second entry in place.
  OwnedBlock list = Block(Cat({Le({2 * static_cast<uint32_t>(OwnMemSize(desc))}), Of(desc), Of(desc)}));
  // Adding id 4 and removing id 1 turns the second entry's mask from 0x23 into 0x31. Its size
  // becomes 16: the mask and three dwords.
  ASSERT_EQ(InsertDescListParam(list.Address(), 1, 4, kDescPageEntry, 3), kSuccess);
  ASSERT_EQ(RemoveDescListParam(list.Address(), 1, 1, kDescPageEntry), kSuccess);
  Bytes second = Le({16, 0x31, 100, 3, 77});
  // The list's length is the untouched first entry, 27 bytes, plus the second with 16 + 4 = 20;
  // the first one must keep its bytes.
  EXPECT_EQ(Of(list), Cat({Le({static_cast<uint32_t>(OwnMemSize(desc)) + 20}), Of(desc), second}));
  EXPECT_EQ(InsertDescListParam(list.Address(), 2, 4, kDescPageEntry, 3), kFail);  // no entry 2
  EXPECT_EQ(RemoveDescParam(desc.Address(), 1, kDescPageEntry), kSuccess);
  EXPECT_EQ(Of(desc), Le({12, 0x21, 100, 77}));
}

// Lets allocations fail at each stage of a replacement and checks that the chunk keeps its bytes
// and the caller gets no old value.
TEST(QdkEdits, ReplacingNeverLosesTheOldValue) {
  OwnedBlock chunk;
  CreateQdkObject(kTagUNIV, chunk.Address());
  Bytes small = Text("old");
  ASSERT_EQ(InsertTagParam(chunk.Address(), 6, small.data()), kSuccess);
  // A property behind the replaced one shows whether a failed attempt has already moved the rest
  // of the chunk.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 9, 0x8000), kSuccess);
  Bytes before = Of(chunk);
  // With 5000 letters the value is larger than one 4096-byte granule, so the chunk has to grow and
  // needs an allocation.
  std::string big(5000, 'n');
  Bytes large = Text(big);
  for (int failAt = 0; failAt < 2; ++failAt) {
    SetOwnMemFailAfter(failAt);              // 0: the copy of the old value fails; 1: the growth fails
    void* old = reinterpret_cast<void*>(1);  // not a block: the call must clear it
    EXPECT_EQ(InsertTagParam(chunk.Address(), 6, large.data(), &old), kFail) << failAt;
    // The forced failure is switched off before the checks, which allocate in the same process,
    // and before the next round.
    SetOwnMemFailAfter(-1);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(Of(chunk), before) << failAt;
  }
  SetOwnMemFailAfter(0);
  // No old value is asked for and id 7 is new, so the first allocation to fail is the growth
  // itself.
  EXPECT_EQ(InsertTagParam(chunk.Address(), 7, large.data()), kFail);
  SetOwnMemFailAfter(-1);
  EXPECT_EQ(Of(chunk), before);
  OwnedBlock old;
  // After the failures the same replacement works and hands over the original text, so nothing was
  // left half done.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 6, large.data(), old.Address()), kSuccess);
  EXPECT_EQ(Of(old), small);
}

// A value put in place without its bytes, then written by the caller, gives the chunk the copying
// insertion gives: a new value, a replaced one, and one whose mask group does not exist yet.
TEST(QdkEdits, ReservedValueEqualsTheCopiedOne) {
  const uint8_t* schema = FindTagSchemaByTag(kTagIMAG);
  // The id is searched in the schema and not written down, so the test keeps a value of the second
  // mask group when the table changes.
  uint32_t highData = 0;  // a length-prefixed id beyond the first mask group
  for (uint32_t id = 32; id <= kQdkMaxId && highData == 0; ++id) {
    uint32_t type = GetSchemaParamType(id, schema);
    if (type >= kQdkTypeDesc && type <= kQdkTypeData) highData = id;
  }
  // Without a matching id the search leaves 0, and the loop below would then test the wrong
  // property.
  ASSERT_NE(highData, 0u);
  for (uint32_t id : {kImagPicture, kPropName, highData}) {
    // The lengths cover a value that is only its length word, a short one that ends off a 4-byte
    // boundary, and one of more than two 4096-byte granules.
    for (size_t length : {size_t{0}, size_t{3}, size_t{9000}}) {
      Bytes bytes(length);
      for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + id);
      OwnedBlock copied, reserved;
      // Both chunks start with the same flags and name, so any difference at the end comes from
      // the way the value was inserted.
      for (OwnedBlock* chunk : {&copied, &reserved}) {
        CreateQdkObject(kTagIMAG, chunk->Address());
        ASSERT_EQ(InsertTagParam(chunk->Address(), kImagFlags, 0x401u), kSuccess);
        ASSERT_EQ(InsertTagParam(chunk->Address(), kPropName, Text("before").data()), kSuccess);
      }
      ASSERT_EQ(InsertTagParam(copied.Address(), id, Data(bytes).data()), kSuccess);
      uint8_t* room = nullptr;
      // The call writes the length word and returns the place behind it. The caller has to fill
      // these bytes before the chunk is compared; the pointer is not null even for length 0.
      ASSERT_EQ(ReserveTagParam(reserved.Address(), id, static_cast<uint32_t>(length), &room), kSuccess);
      ASSERT_NE(room, nullptr);
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (length != 0) std::memcpy(room, bytes.data(), length);
      EXPECT_EQ(Of(reserved), Of(copied)) << id << " " << length;
      if (GetSchemaParamType(id, schema) == kQdkTypeData) {  // other types' contents are records of their own
        EXPECT_EQ(ValidateQdkObject(reserved, static_cast<uint32_t>(OwnMemSize(reserved))), kSuccess);
      }
    }
  }
  OwnedBlock chunk;
  CreateQdkObject(kTagIMAG, chunk.Address());
  // The pointer starts as a nonzero value, so the null seen afterwards proves that a refused call
  // clears it.
  uint8_t* room = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(ReserveTagParam(chunk.Address(), kImagFlags, 4, &room), kInvalidArg);  // a dword
  EXPECT_EQ(room, nullptr);
  EXPECT_EQ(ReserveTagParam(chunk.Address(), kImagPicture, 4, nullptr), kInvalidArg);
  EXPECT_EQ(ReserveTagParam(nullptr, kImagPicture, 4, &room), kInvalidArg);
  Bytes before = Of(chunk);
  SetOwnMemFailAfter(0);
  // The failing growth must leave neither a changed mask or size word nor a pointer to room that
  // does not exist.
  EXPECT_EQ(ReserveTagParam(chunk.Address(), kImagPicture, 5000, &room), kFail);
  SetOwnMemFailAfter(-1);
  EXPECT_EQ(room, nullptr);
  EXPECT_EQ(Of(chunk), before);
}

// The source of an insertion may lie in the chunk being edited. Growth can move the block, so the
// bytes must not be read through the old address afterwards.
TEST(QdkEdits, ValueFromInsideTheSameChunk) {
  OwnedBlock chunk;
  CreateQdkObject(kTagUNIV, chunk.Address());
  // The text takes 4 + 4090 + 1 = 4095 bytes. With one copy the chunk has 4107 bytes, with two
  // 8202, which no longer fit into two 4096-byte granules.
  std::string name(4090, 'x');
  Bytes text = Text(name);
  ASSERT_EQ(InsertTagParam(chunk.Address(), 6, text.data()), kSuccess);
  // The link gets the name's own bytes: the block grows past a granule and moves while copying.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 7, QueryTagParamExists(chunk, 6)), kSuccess);
  EXPECT_EQ(ValidateQdkObject(chunk, static_cast<uint32_t>(OwnMemSize(chunk))), kSuccess);
  uint8_t* link = QueryTagParamExists(chunk, 7);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Bytes(link, link + text.size()), text);
}

// Copies a chunk's values into another and takes several out by mask; replaced and removed values
// each come back as a chunk with the same tag.
TEST(QdkEdits, InsertAndRemoveSeveral) {
  OwnedBlock source;
  CreateQdkObject(kTagUNIV, source.Address());
  Bytes title = Text("t");
  InsertTagParam(source.Address(), 0, 1);
  InsertTagParam(source.Address(), 6, title.data());
  InsertTagParam(source.Address(), 33, 0u);
  OwnedBlock target;
  CreateQdkObject(kTagUNIV, target.Address());
  InsertTagParam(target.Address(), 0, 9);
  uint32_t added[4] = {};
  OwnedBlock old;
  ASSERT_EQ(InsertTagParams(target.Address(), source, old.Address(), added), kSuccess);
  EXPECT_EQ(added[0], 1u << 6);  // 0 was replaced, the flag is not copied
  EXPECT_EQ(added[1], 0u);
  // 12 header bytes, 4 for the dword and 6 for the text "t" make 22; the mask 0x41 stands for ids
  // 0 and 6.
  EXPECT_EQ(Of(target), Cat({Tag("UNIV"), Le({22, 0x41, 1}), title}));
  // Only the replaced id 0 with its former value 9 is returned; id 6 was not there before and has
  // no old value.
  EXPECT_EQ(Of(old), Cat({Tag("UNIV"), Le({16, 0x1, 9})}));
  ASSERT_EQ(InsertTagParams(target.Address(), target, nullptr, nullptr), kSuccess);  // itself: no change
  // A null source counts as nothing to copy and is no error.
  EXPECT_EQ(InsertTagParams(target.Address(), nullptr), kSuccess);

  uint32_t mask[4] = {0x41, 0, 0, 0};
  OwnedBlock removed;
  ASSERT_EQ(RemoveTagParams(target.Address(), mask, removed.Address()), kSuccess);
  EXPECT_EQ(Of(target), Cat({Tag("UNIV"), Le({12, 0})}));
  EXPECT_EQ(Of(removed), Cat({Tag("UNIV"), Le({22, 0x41, 1}), title}));
  removed.Reset();
  const uint32_t zero[4] = {};
  // An empty mask succeeds without creating a chunk for the removed values, so callers have to
  // expect null after success.
  EXPECT_EQ(RemoveTagParams(target.Address(), zero, removed.Address()), kSuccess);
  EXPECT_EQ(removed.Get(), nullptr);
}

// Checks the predicted size change of an edit, the copy reduced to shared properties, the presence
// masks and the repair of a size word.
TEST(QdkEdits, SizeChangeAndCommonPart) {
  OwnedBlock chunk;
  CreateQdkObject(kTagTEXT, chunk.Address());
  Bytes name = Text("abc");
  InsertTagParam(chunk.Address(), 1, 5);
  InsertTagParam(chunk.Address(), 6, name.data());
  InsertTagParam(chunk.Address(), 13, 2);
  int32_t delta = 0;
  QdkValue dword(7u);
  Bytes longer = Text("abcdef");
  QdkValue data(static_cast<const void*>(longer.data()));
  struct Case {
    uint32_t id;
    const QdkValue* value;
    int32_t result;
    int32_t delta;
  };
  // A null value means removal. Id 6 holds 8 bytes and the longer text 11, so replacing gives 3
  // and removing -8. Id 32 adds 11 bytes and a new mask word, 15; the flag 33 adds only the mask
  // word, 4.
  const Case cases[] = {
      {1, &dword, 0, 0},  {1, nullptr, 0, -4}, {0, &dword, 0, 4},   {0, nullptr, 0, 0},
      {6, &data, 0, 3},   {6, nullptr, 0, -8}, {7, &data, 0, 11},   {33, &dword, 0, 4},
      {32, &data, 0, 15}, {26, &dword, -1, 0}, {31, &dword, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParamSizeChange(chunk, c.id, c.value, &delta), c.result) << c.id;
    // The change is compared for refused ids as well, where it has to be 0.
    EXPECT_EQ(delta, c.delta) << c.id;
  }
  EXPECT_EQ(GetParamSizeChange(nullptr, 1, &dword, &delta), -1);
  OwnedBlock common(CopyCommonPart(chunk, kTagUNIV));
  ASSERT_NE(common.Get(), nullptr);
  // Ids 1 and 6 are carried over and 13 is dropped, which leaves 12 + 4 + 8 = 24 bytes under the
  // new tag.
  EXPECT_EQ(Of(common), Cat({Tag("UNIV"), Le({24, 0x42, 5}), name}));
  uint32_t masks[4];
  ASSERT_EQ(InsertTagParam(chunk.Address(), 33, 0u), kSuccess);
  ASSERT_EQ(GetTagPresenceMask(chunk, masks), kSuccess);
  // Bits 1, 6 and 13 give 0x2042; bit 31 is included because the flag 33 has brought a second
  // mask.
  EXPECT_EQ(masks[0], 0x80002042u);
  EXPECT_EQ(masks[1], 2u);
  EXPECT_EQ(masks[2], 0u);
  // UpdateTagSize repairs a size word from the values present.
  StoreLe32(chunk.As<uint8_t>() + 4, 999);
  ASSERT_EQ(UpdateTagSize(chunk, static_cast<uint32_t>(OwnMemSize(chunk))), kSuccess);
  EXPECT_EQ(QdkSizeOf(chunk), static_cast<uint32_t>(OwnMemSize(chunk)));
}

// --- Reading from a file ---

Bytes AppFile() {
  // APPL with title (6), width (9), pages (15, one SIDE), directory (16, one entry), embedded files (30).
  Bytes page = Cat({Tag("SIDE"), Le({16, 0x1000}), Le({0})});  // 12: an empty object list
  // The list is a length word and the one 16-byte page, 20 bytes together.
  Bytes pages = Data(page);
  Bytes entry = Le({8, 0x1, 0});  // offset filled below
  Bytes directory = Data(entry);
  Bytes files = Le({0});
  Bytes title = Text("Demo");
  uint32_t mask = (1u << 6) | (1u << 9) | (1u << 15) | (1u << 16) | (1u << 30);
  // The parts are 12, 9, 4, 20, 16 and 4 bytes, so the file has 65.
  uint32_t size = static_cast<uint32_t>(12 + title.size() + 4 + pages.size() + directory.size() + files.size());
  Bytes file = Cat({Tag("APPL"), Le({size, mask}), title, Le({640}), pages, directory, files});
  // The page starts behind the header, the title, the width and the list's length word: 12 + 9 + 4
  // + 4 = 29.
  uint32_t pageOffset = static_cast<uint32_t>(12 + title.size() + 4 + 4);
  // The entry's value lies behind the directory's length word (4) and the entry's size and mask
  // (8), at byte 57.
  StoreLe32(file.data() + 12 + title.size() + 4 + pages.size() + 4 + 8, pageOffset);
  return file;
}

// Loads the container without its large parts, finds the page through the directory as a reader
// would, and loads it from its own offset.
TEST(QdkLoad, SkipsPropertiesAndReportsTheirOffsets) {
  Bytes file = AppFile();
  ASSERT_EQ(ValidateQdkObject(file.data(), file.size()), kSuccess);
  MemoryByteSource source(file.data(), file.size());
  OwnedBlock chunk;
  QdkSkipped skipped;
  // The skip mask has bits 15 and 30: the page list and the embedded files stay in the file.
  ASSERT_EQ(LoadContainerTag(source, 0x40008000u, 0, &skipped, chunk.Address()), kSuccess);
  ASSERT_EQ(skipped.count, 2u);
  EXPECT_EQ(skipped.ids[0], 15u);
  EXPECT_EQ(skipped.ids[1], 30u);
  // The offset points at the value's length word, 25 here, and not at the first byte of its
  // contents.
  EXPECT_EQ(skipped.offsets[0], 12u + 9 + 4);
  EXPECT_EQ(skipped.offsets[1], file.size() - 4);
  // Skipped properties also lose their mask bits, so the loaded chunk is consistent and lookups
  // treat them as absent.
  EXPECT_EQ(LoadLe32(chunk.As<uint8_t>() + 8), (1u << 6) | (1u << 9) | (1u << 16));
  // The size word still says 65 although only 41 bytes were loaded; until an edit it must not be
  // taken for the size in memory.
  EXPECT_EQ(QdkSizeOf(chunk), file.size());  // the size in the file
  EXPECT_EQ(QueryTagParamDefault(chunk, 9, 0), 640u);
  uint8_t* directory = QueryTagParamExists(chunk, 16);
  ASSERT_NE(directory, nullptr);
  uint8_t* entry = directory + QueryDescListOffset(directory, 0);
  uint32_t pageOffset = LoadLe32(QueryDescParamExists(entry, 0, kDescPageEntry));
  OwnedBlock page;
  ASSERT_EQ(LoadContainerTag(source, 1u << 12, pageOffset, &skipped, page.Address()), kSuccess);
  EXPECT_EQ(QdkTagOf(page), kTagSIDE);
  ASSERT_EQ(skipped.count, 1u);
  // The offset counts from the start of the loaded chunk, not of the file: the page lies at 29,
  // yet its skipped list is reported at 12.
  EXPECT_EQ(skipped.offsets[0], 12u);
  // The loaded chunk can be edited; its size word then counts what is in memory.
  ASSERT_EQ(InsertTagParam(chunk.Address(), 20, 0xFFFFFFFFu), kSuccess);
  // The insertion recomputes the size word from the values in memory: 41 + 4 = 45.
  EXPECT_EQ(QdkSizeOf(chunk), static_cast<uint32_t>(OwnMemSize(chunk)));
  chunk.Reset();
  // Without a skip mask everything is read and equals the file.
  ASSERT_EQ(LoadContainerTag(source, 0, 0, nullptr, chunk.Address()), kSuccess);
  EXPECT_EQ(Of(chunk), file);
}

// Cuts the 65-byte file at each shorter length. The last four bytes belong to a skipped value, so
// a cut there must be noticed although that value is not loaded.
TEST(QdkLoad, EveryTruncatedPrefixIsRefused) {
  Bytes file = AppFile();
  for (size_t n = 0; n < file.size(); ++n) {
    MemoryByteSource source(file.data(), n);
    // Starts as a nonzero pointer, so the null checked below proves that the call clears it on
    // failure.
    void* chunk = reinterpret_cast<void*>(1);
    EXPECT_EQ(LoadContainerTag(source, 0x40008000u, 0, nullptr, &chunk), kQdkReadFault) << n;
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(ValidateQdkObject(file.data(), n), kFail) << n;
  }
}

TEST(QdkLoad, RefusesBadChunks) {
  struct Case {
    const char* name;
    Bytes file;
    StatusCode status;
  };
  // All skip bits are set in each call. Id 6 with length 100 is still refused, so lengths are
  // checked before a value is skipped, and the dword is loaded in spite of its bit.
  const Case cases[] = {
      {"unknown tag", Cat({Tag("ABCD"), Le({12, 0})}), kQdkReadFault},
      {"id without a type", Cat({Tag("SIDE"), Le({16, 0x1, 0})}), kQdkReadFault},
      {"length beyond the chunk", Cat({Tag("SIDE"), Le({16, 0x40, 100})}), kQdkReadFault},
      {"size beyond the file", Cat({Tag("SIDE"), Le({100, 0})}), kQdkReadFault},
      {"size below the header", Cat({Tag("SIDE"), Le({4, 0})}), kQdkReadFault},
      {"flag reads nothing", Cat({Tag("UNIV"), Le({20, 0x80000000u, 0x2}), Le({0xDEAD})}), kSuccess},
      {"skipped dword is read", Cat({Tag("UNIV"), Le({16, 0x1, 5})}), kSuccess},
  };
  for (const Case& c : cases) {
    MemoryByteSource source(c.file.data(), c.file.size());
    OwnedBlock chunk;
    EXPECT_EQ(LoadContainerTag(source, 0xFFFFFFFFu, 0, nullptr, chunk.Address()), c.status) << c.name;
    if (chunk != nullptr) {
      // Both good cases load 16 bytes: one has the 12-byte header and a second mask, the other the
      // header and its dword. The flag chunk's 4 surplus bytes are not read.
      EXPECT_EQ(OwnMemSize(chunk), 16) << c.name;
    }
  }
  Bytes file = Cat({Tag("SIDE"), Le({12, 0})});
  MemoryByteSource source(file.data(), file.size());
  void* chunk = nullptr;
  EXPECT_EQ(LoadContainerTag(source, 0, 1, nullptr, &chunk), kQdkReadFault);  // offset past the data
  // With the largest 64-bit offset, adding the header's length would wrap around to a small
  // number, so the range check must not depend on that sum.
  EXPECT_EQ(LoadContainerTag(source, 0, ~0ull, nullptr, &chunk), kQdkReadFault);
}

// --- Geometry ---

int32_t Fix(double v) { return static_cast<int32_t>(v * 65536.0); }

// Exercises resizing and moving on the three forms of geometry: plain left, top and width, an
// outline with centre and radii, and an outline of points. Coordinates carry 16 fraction bits, so
// 0.5 is 32768.
TEST(QdkGeometry, ResizeAndOffset) {
  OwnedBlock rect;
  CreateQdkObject(kTagUNIV, rect.Address());
  InsertTagParam(rect.Address(), kPropLeft, Fix(0.25));
  InsertTagParam(rect.Address(), kPropTop, Fix(0.5));
  InsertTagParam(rect.Address(), kPropWidth, Fix(0.5));
  // Scaling by one half about the origin 0 halves the position as well as the size: left 0.25
  // becomes 0.125, width 0.5 becomes 0.25.
  EXPECT_EQ(ResizeElement(rect, Fix(0.5), Fix(0.5), 0, 0, 0), 1);
  EXPECT_EQ(QueryTagParamDefault(rect, kPropLeft, 0), static_cast<uint32_t>(Fix(0.125)));
  EXPECT_EQ(QueryTagParamDefault(rect, kPropWidth, 0), static_cast<uint32_t>(Fix(0.25)));
  EXPECT_EQ(QueryTagParamDefault(rect, kPropTop, 0), static_cast<uint32_t>(Fix(0.25)));
  // Flags: left moves by the new width (1 minus, 1|4 plus), top by the new height (absent: 0).
  EXPECT_EQ(ResizeElement(rect, Fix(1), Fix(1), 0, 0, 1 | 4 | 2), 1);
  // Left 0.125 plus the width 0.25 gives 0.375; the scale of 1 changes nothing by itself.
  EXPECT_EQ(QueryTagParamDefault(rect, kPropLeft, 0), static_cast<uint32_t>(Fix(0.375)));
  EXPECT_EQ(QueryTagParamDefault(rect, kPropTop, 0), static_cast<uint32_t>(Fix(0.25)));
  // Products in 64 bits: a scale of 300 about a far origin does not overflow the intermediate.
  EXPECT_EQ(ResizeElement(rect, Fix(300), Fix(1), Fix(-100), 0, 0), 1);
  EXPECT_EQ(QueryTagParamDefault(rect, kPropWidth, 0), static_cast<uint32_t>(Fix(75)));
  // The distance to the origin is 100.375; times 300 and less 100 it gives 30012.5, which still
  // fits into a signed 32-bit value with 16 fraction bits.
  EXPECT_EQ(QueryTagParamDefault(rect, kPropLeft, 0), static_cast<uint32_t>(Fix(-100 + 100.375 * 300)));
  EXPECT_EQ(OffsetElementRel(rect, Fix(1), -Fix(0.25)), 1);
  EXPECT_EQ(QueryTagParamDefault(rect, kPropTop, 0), 0u);
  int32_t x = 0, y = 0;
  EXPECT_EQ(GetOutlineBounds(rect, &x, &y), kSuccess);
  EXPECT_EQ(y, 0);

  OwnedBlock ellipse;
  CreateQdkObject(kTagUNIV, ellipse.Address());
  OwnedBlock outline(CreateEmptyDesc());
  // Values 0 and 1 are the centre, 2 and 3 the radii along x and y.
  InsertDescParam(outline.Address(), 0, Fix(0.5), kDescOutline);
  InsertDescParam(outline.Address(), 1, Fix(0.5), kDescOutline);
  InsertDescParam(outline.Address(), 2, Fix(0.5), kDescOutline);
  InsertDescParam(outline.Address(), 3, Fix(0.25), kDescOutline);
  InsertTagParam(ellipse.Address(), kPropOutline, static_cast<const void*>(outline));
  EXPECT_EQ(ResizeElement(ellipse, Fix(1), Fix(1), 0, 0, 0), 1);
  uint8_t* desc = QueryTagParamExists(ellipse, kPropOutline);
  EXPECT_EQ(LoadLe32(QueryDescParamExists(desc, 2, kDescOutline)), static_cast<uint32_t>(Fix(0.5)));
  EXPECT_EQ(ResizeElement(ellipse, Fix(2), Fix(1), 0, 0, 1), 1);  // centre x = 1.0 - 2 * radius a
  // Scaling by 2 moves the centre from 0.5 to 1.0 and makes the radius 1.0; the flag then takes
  // off twice the new radius, which leaves -1.
  EXPECT_EQ(LoadLe32(QueryDescParamExists(desc, 0, kDescOutline)), static_cast<uint32_t>(Fix(-1)));
  EXPECT_EQ(OffsetElementRel(ellipse, Fix(1), Fix(0.25)), 1);
  EXPECT_EQ(GetOutlineBounds(ellipse, &x, &y), kSuccess);
  // For this outline the result is the centre, -1 + 1 = 0, and not the left edge, which would be
  // -1. In the same way y is 0.5 + 0.25.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, Fix(0.75));

  OwnedBlock polygon;
  CreateQdkObject(kTagUNIV, polygon.Address());
  outline.Reset(CreateEmptyDesc());
  Bytes points = Data(Le({static_cast<uint32_t>(Fix(0)), static_cast<uint32_t>(Fix(0)), static_cast<uint32_t>(Fix(1)),
                          static_cast<uint32_t>(Fix(0.5))}));
  InsertDescParam(outline.Address(), 4, points.data(), kDescOutline);
  InsertTagParam(polygon.Address(), kPropOutline, static_cast<const void*>(outline));
  EXPECT_EQ(ResizeElement(polygon, Fix(0.5), Fix(0.5), Fix(1), 0, 1), 1);  // flag 1 mirrors x
  desc = QueryTagParamExists(polygon, kPropOutline);
  uint8_t* pts = QueryDescParamExists(desc, 4, kDescOutline);
  // About the origin 1 the first x goes from 0 to 0.5 and is then mirrored to 1.5. The point at 1
  // stays where it is. The coordinates follow the 4-byte length word as x, y pairs.
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(pts + 4)), Fix(1.5));
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(pts + 12)), Fix(1));
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(pts + 16)), Fix(0.25));
  EXPECT_EQ(OffsetElementRel(polygon, Fix(1), 0), 1);
  // Reads through the pointer fetched before the move, so the edit has to write in place without
  // moving the block.
  EXPECT_EQ(static_cast<int32_t>(LoadLe32(pts + 4)), Fix(2.5));
  EXPECT_EQ(GetOutlineBounds(polygon, &x, &y), kSuccess);
  // The points now lie at 2.5 and 2, and the result is the middle, 2.25.
  EXPECT_EQ(x, Fix(2.25));

  // Applications and pages have no element geometry, even with a width in id 9: edits return 0 and
  // leave the bytes alone, and the bounds query refuses the tag.
  for (uint32_t tag : {kTagAPPL, kTagSIDE}) {
    OwnedBlock page;
    CreateQdkObject(tag, page.Address());
    InsertTagParam(page.Address(), 9, 640);
    Bytes before = Of(page);
    EXPECT_EQ(OffsetElementRel(page, 5, 5), 0);
    EXPECT_EQ(ResizeElement(page, Fix(2), Fix(2), 0, 0, 0), 0);
    EXPECT_EQ(Of(page), before);
    EXPECT_EQ(GetOutlineBounds(page, &x, &y), kInvalidArg);
  }
  EXPECT_EQ(GetOutlineBounds(nullptr, &x, &y), kInvalidArg);
  OwnedBlock bare;
  CreateQdkObject(kTagUNIV, bare.Address());
  // An element that merely has no geometry gives kFail, whereas a wrong kind of chunk or null
  // gives kInvalidArg.
  EXPECT_EQ(GetOutlineBounds(bare, &x, &y), kFail);
  EXPECT_EQ(OffsetElementRel(bare, 1, 1), 0);
}

// --- Events ---

TEST(QdkEvents, NamesAndLists) {
  char name[32];
  EXPECT_EQ(GetEventName(16, name, 1), 1);
  EXPECT_STREQ(name, "onInput");
  uint32_t length = 0;
  // With 0 as the last argument the call stores the needed length, not the name: 11 letters of
  // "onConstruct" and the closing zero make 12.
  EXPECT_EQ(GetEventName(0, &length, 0), 1);
  EXPECT_EQ(length, 12u);
  // Event numbers end at 16, so 17 is refused.
  EXPECT_EQ(GetEventName(17, name, 1), 0);
  const auto* list = static_cast<const uint8_t*>(GetEventNameList());
  EXPECT_EQ(LoadLe32(list), 184u);
  EXPECT_STREQ(reinterpret_cast<const char*>(list + 4), "onConstruct");
  // The last 8 bytes of the 184 are "onInput" with its zero, so the length word ends exactly
  // behind the last name.
  EXPECT_EQ(std::memcmp(list + 4 + 184 - 8, "onInput", 8), 0);

  struct Case {
    uint32_t tag;
    std::vector<int32_t> extra;
  };
  const Case cases[] = {{kTagAPPL, {12, 13, 15}}, {kTagSIDE, {12, 13}}, {kTagMOVI, {14}}, {kTagSCRO, {14}},
                        {kTagBTTN, {16}},         {kTagEFLD, {16}},     {kTagUNIV, {}},   {kTagTEXT, {}}};
  for (const Case& c : cases) {
    OwnedBlock numbers(GetTagEventList(c.tag, 1));
    ASSERT_NE(numbers.Get(), nullptr);
    std::vector<int32_t> expected;
    // The tags tested here share events 0 to 11; their own extra numbers follow in rising order,
    // and -1 closes the list.
    for (int32_t i = 0; i < 12; ++i) expected.push_back(i);
    expected.insert(expected.end(), c.extra.begin(), c.extra.end());
    expected.push_back(-1);
    std::vector<int32_t> got(OwnMemSize(numbers) / 4);
    for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<int32_t>(LoadLe32(numbers.As<uint8_t>() + i * 4));
    EXPECT_EQ(got, expected);
    OwnedBlock names(GetTagEventList(c.tag, 2));
    ASSERT_NE(names.Get(), nullptr);
    uint32_t count = LoadLe32(names);
    // Besides the counted text the block has the 4-byte length word and one more zero, which ends
    // the list of strings for readers that ignore the length.
    EXPECT_EQ(static_cast<uint32_t>(OwnMemSize(names)), count + 5);
    EXPECT_EQ(names.As<uint8_t>()[4 + count], 0);  // the extra zero
    int32_t index = -1;
    EXPECT_EQ(FindMultiString(names.As<char>() + 4, "onTimer", &index, nullptr), 1);
    // "onTimer" is the last of the twelve shared events, so its position is 11 for each tag,
    // whatever extras follow.
    EXPECT_EQ(index, 11);
  }
  // The second argument selects numbers (1) or names (2); the unknown value 3 gives null.
  EXPECT_EQ(GetTagEventList(kTagAPPL, 3), nullptr);
}

}  // namespace
