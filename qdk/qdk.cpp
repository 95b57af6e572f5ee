// qdk container records (see qdk.h for the format and the contract).
#include "qdk/qdk.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace qdk {

namespace {

constexpr uint32_t kContinuation = 0x80000000u;
constexpr uint8_t kSchemaEnd = 0xFF;
constexpr uint32_t kMaskItem = 0xFF;  // item type that Walk reports for a continuation mask

// --- Schemas ---
// Every tag and descriptor type has a table of rows, one per property: its id, its value type and,
// for a descriptor (type 2) or descriptor list (type 4), the descriptor type (0 where the system
// does not know it). The tables are built at compile time from parts (rows shared by several tags,
// rows of one tag) into the rows and the stored form: the (id, type) byte pairs in row order, ended
// by 0xFF, 0xFF. The order of the rows is the order of the pairs.

using namespace ids;

struct SchemaRow {
  uint32_t id;
  uint32_t type;
  uint32_t descType = 0;
};

constexpr uint32_t kMaxSchemaRows = 32;  // the longest schemas: the 31 language slots of 0x102 and 0x107

struct Schema {
  SchemaRow rows[kMaxSchemaRows] = {};
  uint32_t count = 0;
  uint8_t bytes[2 * kMaxSchemaRows + 2] = {};

  constexpr const SchemaRow* Row(uint32_t id) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (rows[i].id == id) return &rows[i];
    }
    return nullptr;
  }
};

// Rows of a table taken in order, but for the ids in leftOut (a bit per id, ids 0-63).
struct SchemaPart {
  std::span<const SchemaRow> rows;
  uint64_t leftOut = 0;
};

constexpr SchemaPart Without(std::span<const SchemaRow> rows, std::initializer_list<uint32_t> ids) {
  SchemaPart part{rows};
  for (uint32_t id : ids) part.leftOut |= uint64_t{1} << id;
  return part;
}

// Ids 0..N-1 all of one type (slots of a descriptor).
template <uint32_t N>
constexpr std::array<SchemaRow, N> SlotRows(uint32_t type) {
  std::array<SchemaRow, N> rows{};
  for (uint32_t id = 0; id < N; ++id) rows[id] = SchemaRow{id, type};
  return rows;
}

constexpr Schema MakeSchema(std::initializer_list<SchemaPart> parts) {
  Schema schema;
  for (const SchemaPart& part : parts) {
    for (const SchemaRow& row : part.rows) {
      if (row.id < 64 && ((part.leftOut >> row.id) & 1) != 0) continue;
      schema.rows[schema.count] = row;  // more than kMaxSchemaRows rows do not compile
      schema.bytes[2 * schema.count] = static_cast<uint8_t>(row.id);
      schema.bytes[2 * schema.count + 1] = static_cast<uint8_t>(row.type);
      ++schema.count;
    }
  }
  schema.bytes[2 * schema.count] = kSchemaEnd;
  schema.bytes[2 * schema.count + 1] = kSchemaEnd;
  return schema;
}

// Ids distinct and below the end mark, types 1-6, a descriptor type only on descriptors and lists.
constexpr bool WellFormed(const Schema& schema) {
  for (uint32_t i = 0; i < schema.count; ++i) {
    const SchemaRow& row = schema.rows[i];
    if (row.id >= kSchemaEnd || row.type < kQdkTypeDword || row.type > kQdkTypeFlag) return false;
    if (row.descType != 0 && row.type != kQdkTypeDesc && row.type != kQdkTypeDescList) return false;
    if (schema.Row(row.id) != &row) return false;
  }
  return true;
}

// --- Rows shared by several tags ---

// Properties 0-10 of the element tags; a tag's schema leaves some out (Without).
constexpr SchemaRow kElementRows[] = {
    {kPropLeft, kQdkTypeDword},                  // x, fraction of the page width
    {kPropTop, kQdkTypeDword},                   // y, fraction of the page height
    {kPropOutline, kQdkTypeDesc, kDescOutline},  // ellipse or polygon
    {kPropScripts, kQdkTypeDesc, kDescEvents},   // a script per event
    {kPropBorder, kQdkTypeDesc, kDescBorder},    // type, width, colours
    {kPropBackColor, kQdkTypeDword},             // 0xTTRRGGBB
    {kPropName, kQdkTypeData},                   // the element's name
    {kPropLink, kQdkTypeData},                   // page name or statements run on a click
    {kPropTooltips, kQdkTypeDesc, kDescTexts},   // tooltip per language slot
    {kPropWidth, kQdkTypeDword},                 // fraction of the page width
    {kPropHeight, kQdkTypeDword},                // fraction of the page height
};

// Keyframes of the animated element tags.
constexpr SchemaRow kKeyframeRows[] = {
    {kPropKeyframes, kQdkTypeDescList, kDescKeyframe},  // keys in time order
    {kProp33, kQdkTypeFlag},                            // read by nothing
};

// Properties 11-14 of the control tags (BTTN, CHCK, RADI, CMBO, LBOX, EFLD).
constexpr SchemaRow kControlRows[] = {
    {kControlProp11, kQdkTypeDword},            // read by nothing
    {kControlTexts, kQdkTypeDesc, kDescTexts},  // text per language slot
    {kControlProp13, kQdkTypeDword},            // read by nothing
    {kControlFont, kQdkTypeDesc, kDescFont},    // size and face
};

// --- Rows of one tag ---

constexpr SchemaRow kApplRows[] = {
    {kApplProp0, kQdkTypeDword},                             // read by nothing
    {kApplProp1, kQdkTypeDword},                             // read by nothing
    {kPropScripts, kQdkTypeDesc, kDescEvents},               // the presentation's scripts
    {kPropBorder, kQdkTypeDesc, kDescBorder},                // border of the pages
    {kPropBackColor, kQdkTypeDword},                         // 0xTTRRGGBB
    {kApplTitle, kQdkTypeData},                              // window title
    {kApplPageWidth, kQdkTypeDword},                         // page width in pixels
    {kApplPageHeight, kQdkTypeDword},                        // page height in pixels
    {kApplStyle, kQdkTypeDword},                             // style flags of the player window
    {kApplAuthor, kQdkTypeData},                             // text
    {kApplCreationDate, kQdkTypeData},                       // text
    {kApplStartPage, kQdkTypeData},                          // name of the first page shown
    {kApplPages, kQdkTypeChunkList},                         // the SIDE chunks (left in the file on loading)
    {kApplPageDirectory, kQdkTypeDescList, kDescPageEntry},  // an entry per page
    {kApplSoundList, kQdkTypeDescList, kDescSound},          // sounds
    {kApplProp18, kQdkTypeDescList},                         // read by nothing
    {kApplLanguages, kQdkTypeData},                          // names of the language slots
    {kApplWindowColour, kQdkTypeDword},                      // window behind the pages
    {kApplProp21, kQdkTypeData},                             // read by nothing
    {kApplVersion, kQdkTypeDword},                           // a number for scripts
    {kApplProp23, kQdkTypeData},                             // read by nothing
    {kApplFormatLevel, kQdkTypeDword},                       // written by the serialiser
    {kApplDefaultFont, kQdkTypeDesc, kDescFont},             // font of texts without their own
    {kApplForegroundPages, kQdkTypeData},                    // layer pages over every page
    {kApplBackgroundPages, kQdkTypeData},                    // layer pages under every page
    {kApplPassword, kQdkTypeDesc, kDescPassword},            // refused by the serialiser when keyed
    {kApplLanguage, kQdkTypeData},                           // name of the language shown
    {kApplEmbeddedFiles, kQdkTypeDescList, kDescFont},       // file entries (left in the file on loading)
};

constexpr SchemaRow kSideRows[] = {
    {kPropScripts, kQdkTypeDesc, kDescEvents},     // the page's scripts
    {kPropName, kQdkTypeData},                     // page name
    {kSideProp7, kQdkTypeData},                    // read by nothing
    {kSideProp8, kQdkTypeDesc, kDescTexts},        // read by nothing
    {kSideProp11, kQdkTypeDword},                  // read by nothing
    {kSideObjects, kQdkTypeChunkList},             // the element chunks (left in the file on loading)
    {kSideProp13, kQdkTypeData},                   // read by nothing
    {kSideFlags, kQdkTypeDword},                   // layer page kinds
    {kSideForegroundPages, kQdkTypeData},          // layer pages over this page
    {kSideBackgroundPages, kQdkTypeData},          // layer pages under this page
    {kSideSearchTitle, kQdkTypeDesc, kDescTexts},  // copied into the page directory
    {kSideKeywords, kQdkTypeDesc, kDescTexts},     // copied into the page directory
    {kSideProp23, kQdkTypeDesc},                   // read by nothing
};

constexpr SchemaRow kTextRows[] = {
    {kTextColor, kQdkTypeDword},                 // text colour
    {kTextFont, kQdkTypeDesc, kDescFont},        // size and face
    {kTextAlignment, kQdkTypeDword},             // alignment and options
    {kTextLineSpacing, kQdkTypeDword},           // fraction of the page height
    {kTextLeftSpace, kQdkTypeDword},             // margin, fraction of the page width
    {kTextTopSpace, kQdkTypeDword},              // margin, fraction of the page height
    {kTextShadowColor, kQdkTypeDword},           // a shadow is drawn when present
    {kTextShadowX, kQdkTypeDword},               // offset, fraction of the page width
    {kTextShadowY, kQdkTypeDword},               // offset, fraction of the page height
    {kTextRightSpace, kQdkTypeDword},            // margin, fraction of the page width
    {kTextBottomSpace, kQdkTypeDword},           // margin, fraction of the page height
    {kTextTexts, kQdkTypeDesc, kDescTexts},      // plain or RTF text per language slot
    {kTextTypes, kQdkTypeDesc, kDescTextTypes},  // the texts' formats
    {kTextOriginX, kQdkTypeDword},               // scroll origin, fraction of the page width
    {kTextOriginY, kQdkTypeDword},               // scroll origin, fraction of the page height
};

constexpr SchemaRow kImagRows[] = {
    {kImagFlags, kQdkTypeDword},      // drawing mode and smoothing
    {kImagOriginX, kQdkTypeDword},    // x of the picture's origin in page pixels
    {kImagOriginY, kQdkTypeDword},    // y of the picture's origin in page pixels
    {kImagMediaType, kQdkTypeDword},  // picture format, or a linked file
    {kImagPicture, kQdkTypeData},     // picture bytes, or the linked file's name
};

constexpr SchemaRow kVectRows[] = {
    {kVectProp11, kQdkTypeDword},  // read by nothing
    {kVectProp12, kQdkTypeData},   // read by nothing
    {kVectProp13, kQdkTypeData},   // read by nothing
    {kVectProp22, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kMoviRows[] = {
    {kMoviProp11, kQdkTypeData},   // read by nothing
    {kMoviProp22, kQdkTypeDword},  // read by nothing
    {kMoviProp23, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kLineRows[] = {
    {kLineProp22, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kWobjRows[] = {
    {kWobjProp11, kQdkTypeData},             // read by nothing
    {kWobjProp12, kQdkTypeDword},            // read by nothing
    {kWobjProp13, kQdkTypeDword},            // read by nothing
    {kWobjProp14, kQdkTypeDword},            // read by nothing
    {kWobjProp15, kQdkTypeDword},            // read by nothing
    {kWobjTexts, kQdkTypeDesc, kDescTexts},  // text per language slot
    {kWobjProp17, kQdkTypeDword},            // read by nothing
    {kWobjFont, kQdkTypeDesc, kDescFont},    // size and face
    {kWobjProp22, kQdkTypeDword},            // read by nothing
};

// CLIP and FLSH have rows of the same types.
constexpr SchemaRow kClipRows[] = {
    {kClipProp11, kQdkTypeDword},  // read by nothing
    {kClipProp12, kQdkTypeDword},  // read by nothing
    {kClipProp13, kQdkTypeData},   // read by nothing
};

constexpr SchemaRow kFlshRows[] = {
    {kFlshProp11, kQdkTypeDword},  // read by nothing
    {kFlshProp12, kQdkTypeDword},  // read by nothing
    {kFlshProp13, kQdkTypeData},   // read by nothing
};

constexpr SchemaRow kScroRows[] = {
    {kScroProp11, kQdkTypeDword},                    // read by nothing
    {kScroFont, kQdkTypeDesc, kDescFont},            // size and face
    {kScroProp13, kQdkTypeDword},                    // read by nothing
    {kScroProp14, kQdkTypeDword},                    // read by nothing
    {kScroProp15, kQdkTypeDword},                    // read by nothing
    {kScroProp16, kQdkTypeDword},                    // read by nothing
    {kScroProp17, kQdkTypeDword},                    // read by nothing
    {kScroProp18, kQdkTypeDword},                    // read by nothing
    {kScroTexts, kQdkTypeDesc, kDescTexts},          // text per language slot
    {kScroTextTypes, kQdkTypeDesc, kDescTextTypes},  // the texts' formats
};

constexpr SchemaRow kPanoRows[] = {
    {kPanoProp11, kQdkTypeDword},  // read by nothing
    {kPanoProp12, kQdkTypeDword},  // read by nothing
    {kPanoProp13, kQdkTypeDword},  // read by nothing
    {kPanoProp14, kQdkTypeDword},  // read by nothing
    {kPanoProp15, kQdkTypeDesc},   // read by nothing
    {kPanoProp16, kQdkTypeDword},  // read by nothing
    {kPanoProp17, kQdkTypeData},   // read by nothing
    {kPanoProp18, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kDseaRows[] = {
    {kDseaProp11, kQdkTypeData},  // read by nothing
};

constexpr SchemaRow kRadiRows[] = {
    {kRadiProp15, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kCmboRows[] = {
    {kCmboProp15, kQdkTypeDword},  // read by nothing
    {kCmboProp16, kQdkTypeDword},  // read by nothing
    {kCmboProp17, kQdkTypeDword},  // read by nothing
};

constexpr SchemaRow kLboxRows[] = {
    {kLboxProp15, kQdkTypeDword},  // read by nothing
    {kLboxProp16, kQdkTypeDword},  // read by nothing
};

// --- Rows of the descriptor types ---

constexpr SchemaRow kBorderRows[] = {
    {kBorderType, kQdkTypeDword},        // 0x100-0x900
    {kBorderInnerColor, kQdkTypeDword},  // colour of the inner edge
    {kBorderOuterColor, kQdkTypeDword},  // colour of the outer edge
    {kBorderWidth, kQdkTypeDword},       // fraction of the page width
};

constexpr SchemaRow kOutlineRows[] = {
    {kOutlineCentreX, kQdkTypeDword},  // ellipse: fraction of the page width
    {kOutlineCentreY, kQdkTypeDword},  // ellipse: fraction of the page height
    {kOutlineRadiusA, kQdkTypeDword},  // ellipse: fraction of the page width
    {kOutlineRadiusB, kQdkTypeDword},  // ellipse: fraction of the page height
    {kOutlinePoints, kQdkTypeData},    // polygon: x, y fraction pairs
};

constexpr auto kTextsRows = SlotRows<kLanguageSlotCount>(kQdkTypeData);       // a text per language slot
constexpr auto kTextTypesRows = SlotRows<kLanguageSlotCount>(kQdkTypeDword);  // a format per language slot
constexpr auto kEventsRows = SlotRows<kEventSlotCount>(kQdkTypeData);         // a script per event number

constexpr SchemaRow kFontRows[] = {
    {kFontSize, kQdkTypeDword},      // in points
    {kFontName, kQdkTypeData},       // face name; file entry: the file's name
    {kFontProp2, kQdkTypeDword},     // read by nothing
    {kFontProp3, kQdkTypeDword},     // read by nothing
    {kFontProp4, kQdkTypeDword},     // read by nothing
    {kFontProp5, kQdkTypeDword},     // read by nothing
    {kFontProp6, kQdkTypeData},      // read by nothing
    {kFontFileBytes, kQdkTypeData},  // file entry: the file's bytes
    {kFontProp8, kQdkTypeDword},     // read by nothing
};

constexpr SchemaRow kPageEntryRows[] = {
    {kPageEntryOffset, kQdkTypeDword},                  // from the start of the APPL chunk
    {kPageEntryName, kQdkTypeData},                     // the page's name
    {kPageEntryKeywords, kQdkTypeDesc, kDescTexts},     // the page's keywords
    {kPageEntrySearchTitle, kQdkTypeDesc, kDescTexts},  // the page's search title
    {kPageEntryFlags, kQdkTypeDword},                   // the page's flags
    {kPageEntrySize, kQdkTypeDword},                    // the page chunk's size
    {kPageEntryElementCount, kQdkTypeDword},            // elements on the page
    {kPageEntryProp7, kQdkTypeDword},                   // read by nothing
};

constexpr SchemaRow kSoundRows[] = {
    {kSoundProp0, kQdkTypeData},   // read by nothing
    {kSoundProp1, kQdkTypeDword},  // read by nothing
    {kSoundProp2, kQdkTypeDword},  // read by nothing
    {kSoundProp3, kQdkTypeDword},  // read by nothing
    {kSoundProp4, kQdkTypeDword},  // read by nothing
    {kSoundProp5, kQdkTypeData},   // read by nothing
};

constexpr SchemaRow kPasswordRows[] = {
    {kPasswordProp0, kQdkTypeData},  // read by nothing
    {kPasswordProp1, kQdkTypeData},  // read by nothing
    {kPasswordKeyed, kQdkTypeFlag},  // the keyed form
};

constexpr SchemaRow kKeyRows[] = {
    {kKeyTime, kQdkTypeDword},   // milliseconds after the element appears
    {kKeyValues, kQdkTypeData},  // a chunk of the element's tag with the values at that time
    {kKeyProp2, kQdkTypeDword},  // read by nothing
    {kKeyProp3, kQdkTypeDword},  // read by nothing
    {kKeyFlags, kQdkTypeDword},  // placement flags
    {kKeyProp5, kQdkTypeData},   // read by nothing
};

// --- The schemas ---

constexpr Schema kSchemaAPPL = MakeSchema({{kApplRows}});
constexpr Schema kSchemaSIDE = MakeSchema({{kSideRows}});
constexpr Schema kSchemaUNIV = MakeSchema({{kElementRows}, {kKeyframeRows}});
constexpr Schema kSchemaTEXT = MakeSchema({{kElementRows}, {kKeyframeRows}, {kTextRows}});
constexpr Schema kSchemaIMAG = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kImagRows}});
constexpr Schema kSchemaVECT = MakeSchema({Without(kElementRows, {kPropOutline}), {kVectRows}});
constexpr Schema kSchemaMOVI = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kMoviRows}});
constexpr Schema kSchemaLINE = MakeSchema({Without(kElementRows, {kPropLeft, kPropTop, kPropBorder}), {kLineRows}});
constexpr Schema kSchemaWOBJ = MakeSchema({{kElementRows}, {kKeyframeRows}, {kWobjRows}});
constexpr Schema kSchemaCLIP = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kClipRows}});
constexpr Schema kSchemaSCRO = MakeSchema({{kElementRows}, {kKeyframeRows}, {kScroRows}});
constexpr Schema kSchemaPANO = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kPanoRows}});
constexpr Schema kSchemaDSEA = MakeSchema({Without(kElementRows, {kPropOutline}), {kDseaRows}});
constexpr Schema kSchemaFLSH = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kFlshRows}});
constexpr Schema kSchemaBTTN = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}});  // also CHCK, EFLD
constexpr Schema kSchemaRADI = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kRadiRows}});
constexpr Schema kSchemaCMBO = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kCmboRows}});
constexpr Schema kSchemaLBOX = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kLboxRows}});

struct OwnerSchema {
  uint32_t owner;  // tag word or descriptor type
  const Schema* schema;
};

constexpr OwnerSchema kTagSchemas[] = {
    {kTagAPPL, &kSchemaAPPL}, {kTagSIDE, &kSchemaSIDE}, {kTagUNIV, &kSchemaUNIV}, {kTagTEXT, &kSchemaTEXT},
    {kTagIMAG, &kSchemaIMAG}, {kTagVECT, &kSchemaVECT}, {kTagMOVI, &kSchemaMOVI}, {kTagLINE, &kSchemaLINE},
    {kTagWOBJ, &kSchemaWOBJ}, {kTagCLIP, &kSchemaCLIP}, {kTagSCRO, &kSchemaSCRO}, {kTagPANO, &kSchemaPANO},
    {kTagDSEA, &kSchemaDSEA}, {kTagFLSH, &kSchemaFLSH}, {kTagBTTN, &kSchemaBTTN}, {kTagCHCK, &kSchemaBTTN},
    {kTagRADI, &kSchemaRADI}, {kTagCMBO, &kSchemaCMBO}, {kTagLBOX, &kSchemaLBOX}, {kTagEFLD, &kSchemaBTTN},
};

constexpr Schema kSchemaBorder = MakeSchema({{kBorderRows}});
constexpr Schema kSchemaOutline = MakeSchema({{kOutlineRows}});
constexpr Schema kSchemaTexts = MakeSchema({{kTextsRows}});
constexpr Schema kSchemaFont = MakeSchema({{kFontRows}});
constexpr Schema kSchemaPageEntry = MakeSchema({{kPageEntryRows}});
constexpr Schema kSchemaEvents = MakeSchema({{kEventsRows}});
constexpr Schema kSchemaSound = MakeSchema({{kSoundRows}});
constexpr Schema kSchemaTextTypes = MakeSchema({{kTextTypesRows}});
constexpr Schema kSchemaPassword = MakeSchema({{kPasswordRows}});
constexpr Schema kSchemaKeyframe = MakeSchema({{kKeyRows}});

constexpr OwnerSchema kDescSchemas[] = {
    {kDescBorder, &kSchemaBorder},     {kDescOutline, &kSchemaOutline},     {kDescTexts, &kSchemaTexts},
    {kDescFont, &kSchemaFont},         {kDescPageEntry, &kSchemaPageEntry}, {kDescEvents, &kSchemaEvents},
    {kDescSound, &kSchemaSound},       {kDescTextTypes, &kSchemaTextTypes}, {kDescPassword, &kSchemaPassword},
    {kDescKeyframe, &kSchemaKeyframe},
};

template <size_t N>
constexpr bool AllWellFormed(const OwnerSchema (&table)[N]) {
  for (const OwnerSchema& entry : table) {
    if (!WellFormed(*entry.schema)) return false;
  }
  return true;
}
static_assert(AllWellFormed(kTagSchemas) && AllWellFormed(kDescSchemas));

template <size_t N>
const Schema* FindSchema(const OwnerSchema (&table)[N], uint32_t owner) {
  for (const OwnerSchema& entry : table) {
    if (entry.owner == owner) return entry.schema;
  }
  return nullptr;
}

// --- Records ---

struct Record {
  uint8_t* base;
  uint32_t limit;       // bytes of the record
  uint32_t firstMask;   // offset of mask 0
  uint32_t firstValue;  // offset of the first value
  const uint8_t* schema;
};

// A chunk bounded by its size word (and by `present` when known).
bool ChunkRecord(const void* object, uint64_t present, Record* r) {
  if (object == nullptr || present < kQdkHeaderSize) return false;
  auto* base = static_cast<uint8_t*>(const_cast<void*>(object));
  uint32_t size = base::LoadLe32(base + 4);
  if (size < kQdkHeaderSize) return false;
  *r = Record{base, static_cast<uint32_t>(size < present ? size : present), 8, 12, FindTagSchema(object)};
  return true;
}

bool DescRecord(const void* desc, uint32_t descType, uint64_t present, Record* r) {
  if (desc == nullptr || present < 8) return false;
  auto* base = static_cast<uint8_t*>(const_cast<void*>(desc));
  uint64_t total = static_cast<uint64_t>(base::LoadLe32(base)) + 4;
  if (total < 8) return false;
  if (total > present) total = present;
  *r = Record{base, static_cast<uint32_t>(total), 4, 8, FindDescSchema(descType)};
  return true;
}

constexpr uint64_t kUnbounded = 0xFFFFFFFFull + 4;

// Bytes taken by a value of `type` at `pos`, checked against the record's end.
bool ValueExtent(const Record& r, uint32_t pos, uint32_t type, uint32_t* extent) {
  if (pos > r.limit) return false;
  uint32_t room = r.limit - pos;
  switch (type) {
    case kQdkTypeFlag: *extent = 0; return true;
    case kQdkTypeDword: *extent = 4; return room >= 4;
    case kQdkTypeDesc:
    case kQdkTypeChunkList:
    case kQdkTypeDescList:
    case kQdkTypeData: {
      if (room < 4) return false;
      uint32_t length = base::LoadLe32(r.base + pos);
      if (length > room - 4) return false;
      *extent = length + 4;
      return true;
    }
    default: return false;  // a present id without a type
  }
}

// Walks every present property and continuation mask: visit(id, type, offset, extent) -> false stops.
// A continuation mask is reported with type kMaskItem, id = its group number.
template <class Visit>
base::StatusCode Walk(const Record& r, Visit&& visit, uint32_t* end = nullptr) {
  if (r.schema == nullptr || r.limit < r.firstValue) return base::kFail;
  uint32_t pos = r.firstValue;
  uint32_t mask = base::LoadLe32(r.base + r.firstMask);
  for (uint32_t group = 0;; ++group) {
    for (uint32_t bit = 0; bit < 31; ++bit) {
      if ((mask & (1u << bit)) == 0) continue;
      uint32_t id = group * 32 + bit;
      uint32_t type = GetSchemaParamType(id, r.schema);
      uint32_t extent;
      if (!ValueExtent(r, pos, type, &extent)) return base::kFail;
      if (!visit(id, type, pos, extent)) {
        if (end != nullptr) *end = pos;
        return base::kSuccess;
      }
      pos += extent;
    }
    if ((mask & kContinuation) == 0) break;
    if (group + 1 >= kQdkMaxMasks || r.limit - pos < 4) return base::kFail;
    if (!visit(group + 1, kMaskItem, pos, 4)) {
      if (end != nullptr) *end = pos;
      return base::kSuccess;
    }
    mask = base::LoadLe32(r.base + pos);
    pos += 4;
  }
  if (end != nullptr) *end = pos;
  return base::kSuccess;
}

base::StatusCode WalkAll(const Record& r, uint32_t* end = nullptr) {
  return Walk(
      r, [](uint32_t, uint32_t, uint32_t, uint32_t) { return true; }, end);
}

struct Located {
  base::StatusCode status = base::kFail;
  uint32_t offset = 0;      // the value's place; for E_PARAM_NOT_PRESENT the end of the values
  uint32_t maskOffset = 0;  // the mask holding the id's bit; for E_PARAM_NOT_PRESENT the last mask
  uint32_t group = 0;       // that mask's number
  bool present = false;
  uint32_t type = 0;
  uint32_t extent = 0;
};

Located Locate(const Record& r, uint32_t id) {
  Located result;
  if (r.schema == nullptr || r.limit < r.firstValue) return result;
  uint32_t pos = r.firstValue;
  uint32_t maskOffset = r.firstMask;
  uint32_t mask = base::LoadLe32(r.base + maskOffset);
  for (uint32_t group = 0;; ++group) {
    for (uint32_t bit = 0; bit < 31; ++bit) {
      uint32_t n = group * 32 + bit;
      bool present = (mask & (1u << bit)) != 0;
      uint32_t type = GetSchemaParamType(n, r.schema);
      if (n == id) {
        result.offset = pos;
        result.maskOffset = maskOffset;
        result.group = group;
        result.present = present;
        result.type = type;
        if (present && !ValueExtent(r, pos, type, &result.extent)) return result;  // E_FAIL
        result.status = base::kSuccess;
        return result;
      }
      if (!present) continue;
      uint32_t extent;
      if (!ValueExtent(r, pos, type, &extent)) return result;
      pos += extent;
    }
    result.offset = pos;
    result.maskOffset = maskOffset;
    result.group = group;
    if ((mask & kContinuation) == 0) {
      result.status = base::kParamNotPresent;
      return result;
    }
    if (group + 1 >= kQdkMaxMasks || r.limit - pos < 4) return result;  // E_FAIL
    if (id == group * 32 + 31) {                                        // the place of the next mask
      result.present = true;
      result.extent = 4;
      result.status = base::kSuccess;
      return result;
    }
    maskOffset = pos;
    mask = base::LoadLe32(r.base + pos);
    pos += 4;
  }
}

// --- Mutation helpers on a record that is a whole block ---

// What Splice puts in place of the cut bytes when it is given no data.
enum class Fill { kZeros, kLeft };  // kLeft: the bytes are left for the caller to write

// Replaces `cut` bytes at `at` by `length` bytes of `data` (null: zeros, or nothing written with
// Fill::kLeft). Growth is allocated before anything changes, so a failure leaves the block as it was.
bool Splice(void** variable, uint32_t at, uint32_t cut, const void* data, uint32_t length, Fill fill = Fill::kZeros) {
  void* block = *variable;
  uint32_t size = static_cast<uint32_t>(base::OwnMemSize(block));
  if (at > size || cut > size - at) return false;
  if (length > cut && static_cast<uint64_t>(size) + (length - cut) > base::kMemBlockMaxSize) return false;
  std::vector<uint8_t> own;
  const auto* src = static_cast<const uint8_t*>(data);
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (src != nullptr && length > 0 && src < bytes + size && src + length > bytes) {
    own.assign(src, src + length);
    src = own.data();
  }
  uint32_t tail = size - at - cut;
  if (length > cut) {
    void* grown = base::OwnReallocMem(block, size + (length - cut));
    if (grown == nullptr) return false;
    block = grown;
  }
  auto* p = static_cast<uint8_t*>(block);
  std::memmove(p + at + length, p + at + cut, tail);
  if (src != nullptr) {
    std::memcpy(p + at, src, length);
  } else if (fill == Fill::kZeros) {
    std::memset(p + at, 0, length);
  }
  if (length < cut) block = base::OwnReallocMem(block, size - (cut - length));  // shrinking never fails
  *variable = block;
  return true;
}

enum class Kind { kChunk, kDesc };

bool BlockRecord(void* block, Kind kind, uint32_t descType, Record* r) {
  uint32_t present = static_cast<uint32_t>(base::OwnMemSize(block));
  if (kind == Kind::kChunk) {
    if (!ChunkRecord(block, present, r)) return false;
    r->limit = present;  // a loaded chunk's size word may count values left in the file
    return true;
  }
  if (!DescRecord(block, descType, present, r)) return false;
  r->limit = present;
  return true;
}

// Writes the size word (chunk) or length word (descriptor) from a walk of the record.
base::StatusCode FixSize(const Record& r, Kind kind) {
  uint32_t end;
  if (Walk(
          r, [](uint32_t, uint32_t, uint32_t, uint32_t) { return true; }, &end) != base::kSuccess)
    return base::kFail;
  base::StoreLe32(kind == Kind::kChunk ? r.base + 4 : r.base, kind == Kind::kChunk ? end : end - 4);
  return base::kSuccess;
}

uint32_t ValueLength(uint32_t type, const QdkValue& value) {
  if (type == kQdkTypeDword) return 4;
  if (type == kQdkTypeFlag) return 0;
  return base::LoadLe32(value.data) + 4;
}

// A value to put in place: `length` bytes (length word included) copied from `bytes`; or, reserved,
// a length word of length - 4 with the bytes behind it left for the caller to write.
struct NewValue {
  const void* bytes;  // null when reserved
  uint32_t length;
  bool reserved = false;
};

// The length word of a value put in place without its bytes.
void WriteReservedLength(void* block, uint32_t offset, const NewValue& value) {
  if (value.reserved) base::StoreLe32(static_cast<uint8_t*>(block) + offset, value.length - 4);
}

// Puts the value of property `id` (of type `type`) in place; *valueOffset receives where it lies.
base::StatusCode PlaceParam(void** variable, Kind kind, uint32_t descType, uint32_t id, uint32_t type,
                            const NewValue& value, void** oldValue, uint32_t* addedMask, uint32_t* valueOffset) {
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r)) return base::kFail;
  uint32_t end;
  if (WalkAll(r, &end) != base::kSuccess) return base::kFail;
  r.limit = end;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return base::kFail;
  const void* bytes = value.bytes;
  const uint32_t length = value.length;

  if (at.status == base::kParamNotPresent) {
    // The id's mask is missing: the new masks and the value go behind the last value in one piece.
    uint32_t newMasks = id / 32 - at.group;
    if (id / 32 >= kQdkMaxMasks) return base::kFail;
    std::vector<uint8_t> piece(static_cast<size_t>(newMasks) * 4 + length);
    for (uint32_t i = 1; i <= newMasks; ++i) {
      base::StoreLe32(piece.data() + (i - 1) * 4, i < newMasks ? kContinuation : (1u << (id % 32)));
    }
    if (length != 0 && bytes != nullptr) std::memcpy(piece.data() + newMasks * 4, bytes, length);
    uint32_t lastMask = at.maskOffset;
    if (!Splice(variable, at.offset, 0, piece.data(), static_cast<uint32_t>(piece.size()))) return base::kFail;
    auto* base = static_cast<uint8_t*>(*variable);
    base::StoreLe32(base + lastMask, base::LoadLe32(base + lastMask) | kContinuation);
    if (addedMask != nullptr) addedMask[id / 32] |= 1u << (id % 32);
    *valueOffset = at.offset + newMasks * 4;
    WriteReservedLength(*variable, *valueOffset, value);
    BlockRecord(*variable, kind, descType, &r);
    return FixSize(r, kind);
  }

  if (at.present) {
    if (type == kQdkTypeFlag) return base::kSuccess;
    void* old = nullptr;
    if (oldValue != nullptr) {
      old = base::CopyDataMem(r.base, at.offset, static_cast<int32_t>(at.extent));
      if (old == nullptr) return base::kFail;
    }
    if (type == kQdkTypeDword) {
      std::memcpy(r.base + at.offset, bytes, 4);
    } else if (!Splice(variable, at.offset, at.extent, bytes, length, Fill::kLeft)) {
      base::OwnFreeMem(old);
      return base::kFail;
    }
    if (oldValue != nullptr) *oldValue = old;
    *valueOffset = at.offset;
    WriteReservedLength(*variable, *valueOffset, value);
    BlockRecord(*variable, kind, descType, &r);
    return FixSize(r, kind);
  }

  if (!Splice(variable, at.offset, 0, bytes, length, Fill::kLeft)) return base::kFail;
  auto* base = static_cast<uint8_t*>(*variable);
  base::StoreLe32(base + at.maskOffset, base::LoadLe32(base + at.maskOffset) | (1u << (id % 32)));
  if (addedMask != nullptr) addedMask[id / 32] |= 1u << (id % 32);
  *valueOffset = at.offset;
  WriteReservedLength(*variable, *valueOffset, value);
  BlockRecord(*variable, kind, descType, &r);
  return FixSize(r, kind);
}

// Checks the record and the id for an insertion; the property's type in *type.
base::StatusCode CheckInsertion(void** variable, Kind kind, uint32_t descType, uint32_t id, void** oldValue,
                                uint32_t* addedMask, uint32_t* type) {
  if (oldValue != nullptr) *oldValue = nullptr;
  if (addedMask != nullptr) std::memset(addedMask, 0, 16);
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r) || r.schema == nullptr) return base::kFail;
  *type = GetSchemaParamType(id, r.schema);
  if (*type == kQdkTypeNone || (addedMask != nullptr && id >= 128)) return base::kFail;
  return base::kSuccess;
}

base::StatusCode InsertParam(void** variable, Kind kind, uint32_t descType, uint32_t id, const QdkValue& value,
                             void** oldValue, uint32_t* addedMask) {
  uint32_t type = kQdkTypeNone;
  base::StatusCode checked = CheckInsertion(variable, kind, descType, id, oldValue, addedMask, &type);
  if (checked != base::kSuccess) return checked;
  if (type != kQdkTypeDword && type != kQdkTypeFlag) {
    if (value.data == nullptr) return base::kInvalidArg;
    if (base::LoadLe32(value.data) > base::kMemBlockMaxSize - 4) return base::kFail;
  }
  uint8_t dword[4];
  base::StoreLe32(dword, value.dword);
  const NewValue placed{type == kQdkTypeDword || type == kQdkTypeFlag ? dword : value.data, ValueLength(type, value)};
  uint32_t offset = 0;
  return PlaceParam(variable, kind, descType, id, type, placed, oldValue, addedMask, &offset);
}

base::StatusCode RemoveParam(void** variable, Kind kind, uint32_t descType, uint32_t id, void** oldValue) {
  if (oldValue != nullptr) *oldValue = nullptr;
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r) || r.schema == nullptr) return base::kFail;
  uint32_t type = GetSchemaParamType(id, r.schema);
  if (type == kQdkTypeNone) return base::kFail;
  uint32_t end;
  if (WalkAll(r, &end) != base::kSuccess) return base::kFail;
  r.limit = end;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return base::kFail;
  if (at.status == base::kParamNotPresent || !at.present) return base::kSuccess;
  void* old = nullptr;
  if (oldValue != nullptr && type != kQdkTypeFlag) {
    old = base::CopyDataMem(r.base, at.offset, static_cast<int32_t>(at.extent));
    if (old == nullptr) return base::kFail;
  }
  if (at.extent != 0) Splice(variable, at.offset, at.extent, nullptr, 0);  // shrinking never fails
  auto* base = static_cast<uint8_t*>(*variable);
  base::StoreLe32(base + at.maskOffset, base::LoadLe32(base + at.maskOffset) & ~(1u << (id % 32)));
  // Continuation masks left at zero go, and the mask before each loses its bit 31.
  for (;;) {
    BlockRecord(*variable, kind, descType, &r);
    std::vector<uint32_t> masks{r.firstMask};
    if (Walk(r, [&](uint32_t, uint32_t t, uint32_t pos, uint32_t) {
          if (t == kMaskItem) masks.push_back(pos);
          return true;
        }) != base::kSuccess) {
      break;
    }
    if (masks.size() < 2 || base::LoadLe32(r.base + masks.back()) != 0) break;
    Splice(variable, masks.back(), 4, nullptr, 0);
    base = static_cast<uint8_t*>(*variable);
    uint32_t before = masks[masks.size() - 2];
    base::StoreLe32(base + before, base::LoadLe32(base + before) & ~kContinuation);
  }
  if (oldValue != nullptr) *oldValue = old;
  BlockRecord(*variable, kind, descType, &r);
  return FixSize(r, kind);
}

// --- List walks ---

// Visits the entries of a chunk list (chunks) or a descriptor list; -1 on a damaged list.
template <class Visit>
int32_t WalkList(const void* list, bool chunks, Visit&& visit) {
  if (list == nullptr) return 0;
  const auto* base = static_cast<const uint8_t*>(list);
  uint64_t end = static_cast<uint64_t>(base::LoadLe32(base)) + 4;
  uint64_t pos = 4;
  int32_t index = 0;
  while (pos < end) {
    uint64_t room = end - pos;
    uint64_t entry;
    if (chunks) {
      if (room < kQdkHeaderSize) return -1;
      entry = base::LoadLe32(base + pos + 4);
      if (entry < kQdkHeaderSize || entry > room) return -1;
    } else {
      if (room < 8) return -1;
      entry = static_cast<uint64_t>(base::LoadLe32(base + pos)) + 4;
      if (entry < 8 || entry > room) return -1;
    }
    if (!visit(const_cast<uint8_t*>(base + pos), index, static_cast<uint32_t>(pos), static_cast<uint32_t>(entry))) {
      return index;
    }
    ++index;
    pos += entry;
  }
  return index;
}

base::StatusCode ValidateChunk(const void* object, uint64_t present, uint32_t depth);

base::StatusCode ValidateDescAt(const void* desc, uint32_t descType, uint64_t present, uint32_t depth);

// Checks the nested records of one value.
base::StatusCode ValidateValue(uint32_t owner, uint32_t id, uint32_t type, const uint8_t* value, uint32_t extent,
                               uint32_t depth) {
  if (depth > kQdkMaxDepth) return base::kFail;
  uint32_t nested = GetParamDescType(owner, id);
  switch (type) {
    case kQdkTypeDesc: return nested == 0 ? base::kSuccess : ValidateDescAt(value, nested, extent, depth + 1);
    case kQdkTypeChunkList: {
      base::StatusCode status = base::kSuccess;
      int32_t n = WalkList(value, true, [&](uint8_t* chunk, int32_t, uint32_t, uint32_t size) {
        status = ValidateChunk(chunk, size, depth + 1);
        return status == base::kSuccess;
      });
      return n < 0 ? base::kFail : status;
    }
    case kQdkTypeDescList: {
      base::StatusCode status = base::kSuccess;
      int32_t n = WalkList(value, false, [&](uint8_t* entry, int32_t, uint32_t, uint32_t size) {
        if (nested != 0) status = ValidateDescAt(entry, nested, size, depth + 1);
        return status == base::kSuccess;
      });
      return n < 0 ? base::kFail : status;
    }
    default: return base::kSuccess;
  }
}

base::StatusCode ValidateRecord(const Record& r, uint32_t owner, uint32_t depth) {
  base::StatusCode nestedStatus = base::kSuccess;
  base::StatusCode status = Walk(r, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t extent) {
    if (type == kMaskItem) return true;
    nestedStatus = ValidateValue(owner, id, type, r.base + pos, extent, depth);
    return nestedStatus == base::kSuccess;
  });
  return status != base::kSuccess ? status : nestedStatus;
}

base::StatusCode ValidateChunk(const void* object, uint64_t present, uint32_t depth) {
  Record r;
  if (depth > kQdkMaxDepth || !ChunkRecord(object, present, &r)) return base::kFail;
  if (base::LoadLe32(r.base + 4) > present || r.schema == nullptr) return base::kFail;
  return ValidateRecord(r, QdkTagOf(object), depth);
}

base::StatusCode ValidateDescAt(const void* desc, uint32_t descType, uint64_t present, uint32_t depth) {
  Record r;
  if (depth > kQdkMaxDepth || !DescRecord(desc, descType, present, &r)) return base::kFail;
  if (static_cast<uint64_t>(base::LoadLe32(desc)) + 4 > present || r.schema == nullptr) return base::kFail;
  return ValidateRecord(r, descType, depth);
}

bool IsPageOrPresentation(const void* object) {
  uint32_t tag = QdkTagOf(object);
  return tag == kTagAPPL || tag == kTagSIDE;
}

}  // namespace

// --- Chunk header ---

uint32_t QdkTagOf(const QdkObject* object) { return object == nullptr ? 0 : base::LoadLe32(object); }

uint32_t QdkSizeOf(const QdkObject* object) {
  return object == nullptr ? 0 : base::LoadLe32(static_cast<const uint8_t*>(object) + 4);
}

base::StatusCode ValidateQdkObject(const QdkObject* object, uint64_t bytesPresent) {
  if (object == nullptr) return base::kInvalidArg;
  return ValidateChunk(object, bytesPresent, 0);
}

base::StatusCode ValidateQdkDesc(const QdkDesc* desc, uint32_t descType, uint64_t bytesPresent) {
  if (desc == nullptr) return base::kInvalidArg;
  return ValidateDescAt(desc, descType, bytesPresent, 0);
}

// --- Schemas ---

const uint8_t* FindTagSchemaByTag(uint32_t tag) {
  const Schema* schema = FindSchema(kTagSchemas, tag);
  return schema != nullptr ? schema->bytes : nullptr;
}

const uint8_t* FindTagSchema(const QdkObject* object) {
  return object == nullptr ? nullptr : FindTagSchemaByTag(QdkTagOf(object));
}

const uint8_t* FindDescSchema(uint32_t descType) {
  const Schema* schema = FindSchema(kDescSchemas, descType);
  return schema != nullptr ? schema->bytes : nullptr;
}

uint32_t GetSchemaParamType(uint32_t id, const uint8_t* schema) {
  if (schema == nullptr) return kQdkTypeNone;
  for (const uint8_t* p = schema; p[0] != kSchemaEnd; p += 2) {
    if (p[0] == id) return p[1];
  }
  return kQdkTypeNone;
}

uint32_t GetParamDescType(uint32_t owner, uint32_t id) {
  if (const Schema* desc = FindSchema(kDescSchemas, owner)) {
    const SchemaRow* row = desc->Row(id);
    return row != nullptr ? row->descType : 0;
  }
  const Schema* schema = FindSchema(kTagSchemas, owner);
  if (schema == nullptr) return 0;
  const SchemaRow* row = schema->Row(id);
  if (row == nullptr && owner != kTagAPPL && owner != kTagSIDE) {
    // An element tag answers for the shared element ids also where its schema leaves them out.
    static constexpr Schema kShared = MakeSchema({{kElementRows}, {kKeyframeRows}});
    row = kShared.Row(id);
  }
  return row != nullptr ? row->descType : 0;
}

// --- Reading ---

base::StatusCode QueryTagParam(const QdkObject* object, uint32_t id, uint8_t** address) {
  if (address != nullptr) *address = nullptr;
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  Located at = Locate(r, id);
  if (at.status == base::kSuccess && address != nullptr) *address = r.base + at.offset;
  return at.status;
}

uint8_t* QueryTagParamExists(const QdkObject* object, uint32_t id) {
  Record r;
  if (id % 32 == 31 || !ChunkRecord(object, kUnbounded, &r)) return nullptr;
  Located at = Locate(r, id);
  return at.status == base::kSuccess && at.present ? r.base + at.offset : nullptr;
}

uint32_t QueryTagParamDefault(const QdkObject* object, uint32_t id, uint32_t defaultValue) {
  uint8_t* value = QueryTagParamExists(object, id);
  if (value == nullptr || GetSchemaParamType(id, FindTagSchema(object)) != kQdkTypeDword) return defaultValue;
  return base::LoadLe32(value);
}

base::StatusCode LocateDescParam(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** address) {
  if (address != nullptr) *address = nullptr;
  Record r;
  if (!DescRecord(desc, descType, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  Located at = Locate(r, id);
  if (at.status == base::kSuccess && address != nullptr) *address = r.base + at.offset;
  return at.status;
}

uint8_t* QueryDescParamExists(const QdkDesc* desc, uint32_t id, uint32_t descType) {
  Record r;
  if (id % 32 == 31 || !DescRecord(desc, descType, kUnbounded, &r)) return nullptr;
  Located at = Locate(r, id);
  return at.status == base::kSuccess && at.present ? r.base + at.offset : nullptr;
}

base::StatusCode LocateTagMask(const QdkObject* object, uint32_t id, uint8_t** maskAddress) {
  if (maskAddress != nullptr) *maskAddress = nullptr;
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  Located at = Locate(r, id);
  if (at.status == base::kSuccess && maskAddress != nullptr) *maskAddress = r.base + at.maskOffset;
  return at.status;
}

base::StatusCode LocateDescMask(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** maskAddress) {
  if (maskAddress != nullptr) *maskAddress = nullptr;
  Record r;
  if (!DescRecord(desc, descType, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  Located at = Locate(r, id);
  if (at.status == base::kSuccess && maskAddress != nullptr) *maskAddress = r.base + at.maskOffset;
  return at.status;
}

int32_t ProcessTagList(const QdkChunkList* list, QdkListCallback callback, void* user) {
  if (callback == nullptr) return 0;
  return WalkList(list, true,
                  [&](uint8_t* entry, int32_t index, uint32_t, uint32_t) { return callback(entry, index, user) != 0; });
}

int32_t ProcessDescList(const QdkDescList* list, QdkListCallback callback, void* user) {
  if (callback == nullptr) return 0;
  return WalkList(list, false,
                  [&](uint8_t* entry, int32_t index, uint32_t, uint32_t) { return callback(entry, index, user) != 0; });
}

base::StatusCode ProcessDescBits(const QdkDesc* desc, uint32_t descType, QdkParamCallback callback, void* user) {
  Record r;
  if (callback == nullptr || !DescRecord(desc, descType, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  if (WalkAll(r) != base::kSuccess) return base::kFail;  // the whole descriptor is sound before any callback
  return Walk(r, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t) {
    return type == kMaskItem || callback(r.base + pos, id, user) != 0;
  });
}

int32_t CountDescList(const QdkDescList* list) {
  return WalkList(list, false, [](uint8_t*, int32_t, uint32_t, uint32_t) { return true; });
}

uint32_t QueryDescListOffset(const QdkDescList* list, uint32_t index) {
  uint32_t found = 0;
  WalkList(list, false, [&](uint8_t*, int32_t i, uint32_t offset, uint32_t) {
    if (static_cast<uint32_t>(i) != index) return true;
    found = offset;
    return false;
  });
  return found;
}

uint32_t QueryTagListOffset(const QdkChunkList* list, uint32_t index) {
  uint32_t found = 0;
  WalkList(list, true, [&](uint8_t*, int32_t i, uint32_t offset, uint32_t) {
    if (static_cast<uint32_t>(i) != index) return true;
    found = offset;
    return false;
  });
  return found;
}

base::StatusCode GetTagPresenceMask(const QdkObject* object, uint32_t mask128[4]) {
  if (mask128 == nullptr) return base::kInvalidArg;
  std::memset(mask128, 0, 16);
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  mask128[0] = base::LoadLe32(r.base + r.firstMask);
  return Walk(r, [&](uint32_t group, uint32_t type, uint32_t pos, uint32_t) {
    if (type == kMaskItem) mask128[group] = base::LoadLe32(r.base + pos);
    return true;
  });
}

int32_t GetParamSizeChange(const QdkObject* object, uint32_t id, const QdkValue* newValue, int32_t* delta) {
  if (delta != nullptr) *delta = 0;
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return -1;
  uint32_t type = GetSchemaParamType(id, r.schema);
  if (type == kQdkTypeNone) return -1;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return -1;
  bool present = at.status == base::kSuccess && at.present;
  int64_t change = 0;
  if (type == kQdkTypeDword) {
    if (present && newValue == nullptr) change = -4;
    if (!present && newValue != nullptr) change = 4;
  } else if (type != kQdkTypeFlag) {
    if (present) change -= at.extent;
    if (newValue != nullptr && newValue->data != nullptr)
      change += static_cast<int64_t>(base::LoadLe32(newValue->data)) + 4;
  }
  // Masks that an insert adds or a remove takes away count too.
  if (newValue != nullptr && at.status == base::kParamNotPresent)
    change += 4 * static_cast<int64_t>(id / 32 - at.group);
  if (newValue == nullptr && present && at.group > 0 &&
      (base::LoadLe32(r.base + at.maskOffset) & ~(1u << (id % 32))) == 0) {
    change -= 4;
  }
  if (change < INT32_MIN || change > INT32_MAX) return -1;
  if (delta != nullptr) *delta = static_cast<int32_t>(change);
  return 0;
}

namespace {

// The outline descriptor of an element, null when the element has none.
uint8_t* OutlineOf(const QdkObject* object) { return QueryTagParamExists(object, kPropOutline); }

bool IsEllipse(const uint8_t* outline) {
  return QueryDescParamExists(outline, kOutlineCentreX, kDescOutline) != nullptr &&
         QueryDescParamExists(outline, kOutlineCentreY, kDescOutline) != nullptr;
}

}  // namespace

base::StatusCode GetOutlineBounds(const QdkObject* object, int32_t* x, int32_t* y) {
  if (object == nullptr || IsPageOrPresentation(object)) return base::kInvalidArg;
  if (FindTagSchema(object) == nullptr) return base::kFail;
  int32_t cx = 0;
  int32_t cy = 0;
  uint8_t* outline = OutlineOf(object);
  if (outline == nullptr) {
    uint8_t* left = QueryTagParamExists(object, kPropLeft);
    uint8_t* top = QueryTagParamExists(object, kPropTop);
    if (left == nullptr || top == nullptr) return base::kFail;
    uint32_t width = QueryTagParamDefault(object, kPropWidth, 0);
    uint32_t height = QueryTagParamDefault(object, kPropHeight, 0);
    cx = static_cast<int32_t>(base::LoadLe32(left) + width / 2);
    cy = static_cast<int32_t>(base::LoadLe32(top) + height / 2);
  } else if (IsEllipse(outline)) {
    cx = static_cast<int32_t>(base::LoadLe32(QueryDescParamExists(outline, kOutlineCentreX, kDescOutline)));
    cy = static_cast<int32_t>(base::LoadLe32(QueryDescParamExists(outline, kOutlineCentreY, kDescOutline)));
  } else {
    uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline);
    if (points == nullptr || base::LoadLe32(points) < 8) return base::kFail;
    uint32_t count = base::LoadLe32(points) / 8;
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (uint32_t i = 0; i < count; ++i) {
      int64_t px = static_cast<int32_t>(base::LoadLe32(points + 4 + i * 8));
      int64_t py = static_cast<int32_t>(base::LoadLe32(points + 8 + i * 8));
      minX = px < minX ? px : minX;
      maxX = px > maxX ? px : maxX;
      minY = py < minY ? py : minY;
      maxY = py > maxY ? py : maxY;
    }
    cx = static_cast<int32_t>((minX + maxX) / 2);
    cy = static_cast<int32_t>((minY + maxY) / 2);
  }
  if (x != nullptr) *x = cx;
  if (y != nullptr) *y = cy;
  return base::kSuccess;
}

// --- Writing ---

base::StatusCode CreateQdkObject(uint32_t tag, void** object) {
  if (object == nullptr) return base::kInvalidArg;
  *object = nullptr;
  if (tag == 0) return base::kInvalidArg;
  void* block = base::OwnAllocMem(kQdkHeaderSize);
  if (block == nullptr) return base::kErrorOutOfMemory;
  auto* p = static_cast<uint8_t*>(block);
  base::StoreLe32(p, tag);
  base::StoreLe32(p + 4, kQdkHeaderSize);
  base::StoreLe32(p + 8, 0);
  *object = block;
  return base::kSuccess;
}

void* CreateEmptyDesc() {
  void* block = base::OwnAllocMem(8);
  if (block == nullptr) return nullptr;
  base::StoreLe32(block, 4);
  base::StoreLe32(static_cast<uint8_t*>(block) + 4, 0);
  return block;
}

void* MakeQdkData(const void* bytes, uint32_t length) {
  if (length > base::kMemBlockMaxSize - 4) return nullptr;
  void* block = base::OwnAllocMem(length + 4);
  if (block == nullptr) return nullptr;
  base::StoreLe32(block, length);
  if (length != 0) {
    if (bytes != nullptr) {
      std::memcpy(static_cast<uint8_t*>(block) + 4, bytes, length);
    } else {
      std::memset(static_cast<uint8_t*>(block) + 4, 0, length);
    }
  }
  return block;
}

void* MakeQdkText(const char* text) {
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  if (length >= base::kMemBlockMaxSize - 4) return nullptr;
  return MakeQdkData(text, static_cast<uint32_t>(length + 1));
}

base::StatusCode InsertTagParam(void** variable, uint32_t id, QdkValue value, void** oldValue, uint32_t* addedMask) {
  return InsertParam(variable, Kind::kChunk, 0, id, value, oldValue, addedMask);
}

base::StatusCode ReserveTagParam(void** variable, uint32_t id, uint32_t length, uint8_t** bytes) {
  if (bytes != nullptr) *bytes = nullptr;
  uint32_t type = kQdkTypeNone;
  base::StatusCode checked = CheckInsertion(variable, Kind::kChunk, 0, id, nullptr, nullptr, &type);
  if (checked != base::kSuccess) return checked;
  if (bytes == nullptr || type == kQdkTypeDword || type == kQdkTypeFlag) return base::kInvalidArg;
  if (length > base::kMemBlockMaxSize - 4) return base::kFail;
  uint32_t offset = 0;
  base::StatusCode placed =
      PlaceParam(variable, Kind::kChunk, 0, id, type, NewValue{nullptr, length + 4, true}, nullptr, nullptr, &offset);
  if (placed == base::kSuccess) *bytes = static_cast<uint8_t*>(*variable) + offset + 4;
  return placed;
}

base::StatusCode RemoveTagParam(void** variable, uint32_t id, void** oldValue) {
  return RemoveParam(variable, Kind::kChunk, 0, id, oldValue);
}

base::StatusCode InsertDescParam(void** variable, uint32_t id, QdkValue value, uint32_t descType) {
  return InsertParam(variable, Kind::kDesc, descType, id, value, nullptr, nullptr);
}

base::StatusCode RemoveDescParam(void** variable, uint32_t id, uint32_t descType) {
  return RemoveParam(variable, Kind::kDesc, descType, id, nullptr);
}

namespace {

// Adds one value handed out by a remove or replace (a dword or a QdkData block) to a chunk.
base::StatusCode KeepValue(void** chunk, uint32_t id, uint32_t type, void* value) {
  if (type == kQdkTypeDword) return InsertTagParam(chunk, id, QdkValue(base::LoadLe32(value)));
  return InsertTagParam(chunk, id, QdkValue(static_cast<const void*>(value)));
}

}  // namespace

base::StatusCode InsertTagParams(void** variable, const QdkObject* source, void** oldValues, uint32_t* addedMask128) {
  if (oldValues != nullptr) *oldValues = nullptr;
  if (source == nullptr) return base::kSuccess;
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record src;
  if (!ChunkRecord(source, kUnbounded, &src) || src.schema == nullptr) return base::kFail;
  uint32_t end;
  if (WalkAll(src, &end) != base::kSuccess) return base::kFail;
  // Work from a copy: the source may be the chunk itself.
  std::vector<uint8_t> copy(src.base, src.base + end);
  src.base = copy.data();
  src.limit = end;
  struct Item {
    uint32_t id, type, pos;
  };
  std::vector<Item> items;
  Walk(src, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t) {
    if (type != kMaskItem && type != kQdkTypeFlag) items.push_back({id, type, pos});
    return true;
  });
  if (oldValues != nullptr) {
    base::StatusCode made = CreateQdkObject(QdkTagOf(source), oldValues);
    if (made != base::kSuccess) return base::kFail;
  }
  for (const Item& item : items) {
    const uint8_t* value = copy.data() + item.pos;
    QdkValue v =
        item.type == kQdkTypeDword ? QdkValue(base::LoadLe32(value)) : QdkValue(static_cast<const void*>(value));
    uint32_t added[4];
    void* old = nullptr;
    base::StatusCode status = InsertTagParam(variable, item.id, v, oldValues != nullptr ? &old : nullptr, added);
    if (status != base::kSuccess) return status;
    if (addedMask128 != nullptr) {
      for (int i = 0; i < 4; ++i) addedMask128[i] |= added[i];
    }
    if (old != nullptr) {
      base::StatusCode kept = KeepValue(oldValues, item.id, item.type, old);
      base::OwnFreeMem(old);
      if (kept != base::kSuccess) return base::kFail;
    }
  }
  return base::kSuccess;
}

base::StatusCode RemoveTagParams(void** variable, const uint32_t mask128[4], void** removed) {
  if (removed != nullptr) *removed = nullptr;
  if (variable == nullptr || *variable == nullptr || mask128 == nullptr) return base::kInvalidArg;
  if ((mask128[0] | mask128[1] | mask128[2] | mask128[3]) == 0) return base::kSuccess;
  const uint8_t* schema = FindTagSchema(*variable);
  if (schema == nullptr) return base::kFail;
  if (removed != nullptr && CreateQdkObject(QdkTagOf(*variable), removed) != base::kSuccess) return base::kFail;
  for (uint32_t id = 0; id < 128; ++id) {
    if ((mask128[id / 32] & (1u << (id % 32))) == 0 || id % 32 == 31) continue;
    uint32_t type = GetSchemaParamType(id, schema);
    if (type == kQdkTypeNone) continue;  // cannot be present in a sound chunk
    void* old = nullptr;
    base::StatusCode status = RemoveTagParam(variable, id, removed != nullptr ? &old : nullptr);
    if (status != base::kSuccess) return status;
    if (old != nullptr) {
      base::StatusCode kept = KeepValue(removed, id, type, old);
      base::OwnFreeMem(old);
      if (kept != base::kSuccess) return base::kFail;
    }
  }
  return base::kSuccess;
}

namespace {

// Applies `edit` to a copy of entry `index` of a QdkDescList held by a variable and splices the edited
// entry back, keeping the list's length word in step.
template <typename Edit>
base::StatusCode EditDescListEntry(void** variable, uint32_t index, Edit edit) {
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  void* list = *variable;
  if (base::OwnMemSize(list) < 4 ||
      static_cast<uint64_t>(base::LoadLe32(list)) + 4 > static_cast<uint32_t>(base::OwnMemSize(list))) {
    return base::kFail;
  }
  uint32_t offset = 0;
  uint32_t extent = 0;
  if (WalkList(list, false,
               [&](uint8_t*, int32_t i, uint32_t at, uint32_t size) {
                 if (static_cast<uint32_t>(i) != index) return true;
                 offset = at;
                 extent = size;
                 return false;
               }) < 0 ||
      offset == 0) {
    return base::kFail;
  }
  void* entry = base::CopyDataMem(list, offset, static_cast<int32_t>(extent));
  if (entry == nullptr) return base::kFail;
  base::StatusCode status = edit(&entry);
  if (status == base::kSuccess) {
    uint32_t newExtent = static_cast<uint32_t>(base::OwnMemSize(entry));
    uint32_t listLength = base::LoadLe32(list);
    if (static_cast<uint64_t>(listLength) - extent + newExtent > base::kMemBlockMaxSize ||
        !Splice(variable, offset, extent, entry, newExtent)) {
      status = base::kFail;
    } else {
      base::StoreLe32(*variable, listLength - extent + newExtent);
    }
  }
  base::OwnFreeMem(entry);
  return status;
}

}  // namespace

base::StatusCode InsertDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType, QdkValue value) {
  return EditDescListEntry(variable, index, [&](void** entry) { return InsertDescParam(entry, id, value, descType); });
}

base::StatusCode RemoveDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType) {
  return EditDescListEntry(variable, index, [&](void** entry) { return RemoveDescParam(entry, id, descType); });
}

base::StatusCode UpdateTagSize(QdkObject* object, uint32_t bytesPresent) {
  Record r;
  if (!ChunkRecord(object, bytesPresent, &r) || r.schema == nullptr) {
    // The old size word may be anything: bound the walk by the bytes present only.
    if (object == nullptr || bytesPresent < kQdkHeaderSize) return base::kFail;
    r = Record{static_cast<uint8_t*>(object), bytesPresent, 8, 12, FindTagSchema(object)};
    if (r.schema == nullptr) return base::kFail;
  }
  r.limit = bytesPresent;
  return FixSize(r, Kind::kChunk);
}

base::StatusCode UpdateDescSize(QdkDesc* desc, uint32_t descType, uint32_t bytesPresent) {
  if (desc == nullptr || bytesPresent < 8) return base::kFail;
  Record r{static_cast<uint8_t*>(desc), bytesPresent, 4, 8, FindDescSchema(descType)};
  if (r.schema == nullptr) return base::kFail;
  return FixSize(r, Kind::kDesc);
}

QdkObject* CopyCommonPart(const QdkObject* object, uint32_t tag) {
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return nullptr;
  Located at = Locate(r, 11);
  if (at.status == base::kFail) return nullptr;
  uint32_t end = at.offset;  // where property 11 starts (or would start): behind the values of 0-10
  void* copy = base::OwnAllocMem(end);
  if (copy == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(copy);
  std::memcpy(p, r.base, end);
  base::StoreLe32(p, tag);
  base::StoreLe32(p + 4, end);
  base::StoreLe32(p + 8, base::LoadLe32(r.base + 8) & 0x7FFu);
  return copy;
}

// --- Reading from a file ---

base::StatusCode LoadContainerTag(base::ByteSource& file, uint32_t skipMask, uint64_t fileOffset, QdkSkipped* skipped,
                                  void** object) {
  if (skipped != nullptr) *skipped = QdkSkipped{};
  if (object == nullptr) return kQdkReadFault;
  *object = nullptr;
  uint8_t header[kQdkHeaderSize];
  if (!file.Read(fileOffset, header, kQdkHeaderSize)) return kQdkReadFault;
  uint32_t chunkSize = base::LoadLe32(header + 4);
  const uint8_t* schema = FindTagSchemaByTag(base::LoadLe32(header));
  uint64_t available = file.Size();
  if (schema == nullptr || chunkSize < kQdkHeaderSize || fileOffset > available || chunkSize > available - fileOffset) {
    return kQdkReadFault;
  }
  void* block = base::OwnAllocMem(kQdkHeaderSize);
  if (block == nullptr) return kQdkReadFault;
  std::memcpy(block, header, kQdkHeaderSize);
  QdkSkipped found;
  uint32_t pos = kQdkHeaderSize;  // offset in the chunk as stored
  uint32_t mask = base::LoadLe32(header + 8);
  uint32_t loadedMask0 = mask;
  bool ok = true;
  auto append = [&](uint32_t count) -> uint8_t* {  // grows the block; the new bytes' address
    uint32_t size = static_cast<uint32_t>(base::OwnMemSize(block));
    void* grown = base::OwnReallocMem(block, size + count);
    if (grown == nullptr) return nullptr;
    block = grown;
    return static_cast<uint8_t*>(block) + size;
  };
  auto readAt = [&](uint32_t count, void* into) {
    return count <= chunkSize - pos && file.Read(fileOffset + pos, into, count);
  };
  for (uint32_t group = 0; ok; ++group) {
    for (uint32_t bit = 0; ok && bit < 31; ++bit) {
      if ((mask & (1u << bit)) == 0) continue;
      uint32_t id = group * 32 + bit;
      uint32_t type = GetSchemaParamType(id, schema);
      if (type == kQdkTypeNone) {
        ok = false;
      } else if (type == kQdkTypeFlag) {
        // presence is the value: nothing to read
      } else if (type == kQdkTypeDword) {
        uint8_t* at = append(4);
        ok = at != nullptr && readAt(4, at);
        pos += 4;
      } else {
        uint8_t lengthWord[4];
        ok = readAt(4, lengthWord);
        if (!ok) break;
        uint32_t length = base::LoadLe32(lengthWord);
        if (length > chunkSize - pos - 4) {
          ok = false;
        } else if (group == 0 && (skipMask & (1u << bit)) != 0) {
          loadedMask0 &= ~(1u << bit);
          found.ids[found.count] = id;
          found.offsets[found.count] = pos;
          ++found.count;
          pos += 4 + length;
        } else {
          uint8_t* at = append(4 + length);
          ok = at != nullptr;
          if (ok) {
            std::memcpy(at, lengthWord, 4);
            pos += 4;
            ok = readAt(length, at + 4);
            pos += length;
          }
        }
      }
    }
    if (!ok || (mask & kContinuation) == 0) break;
    uint8_t maskWord[4];
    ok = group + 1 < kQdkMaxMasks && readAt(4, maskWord);
    if (!ok) break;
    uint8_t* at = append(4);
    ok = at != nullptr;
    if (ok) std::memcpy(at, maskWord, 4);
    pos += 4;
    mask = base::LoadLe32(maskWord);
  }
  if (!ok) {
    base::OwnFreeMem(block);
    return kQdkReadFault;
  }
  base::StoreLe32(static_cast<uint8_t*>(block) + 8, loadedMask0);
  if (skipped != nullptr) *skipped = found;
  *object = block;
  return base::kSuccess;
}

// --- Geometry edits ---

namespace {

// Product of two 16.16 numbers in 64 bits, shifted right by 16.
uint32_t MulSigned(uint32_t a, uint32_t b) {
  int64_t product = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
  return static_cast<uint32_t>(static_cast<uint64_t>(product >> 16));
}

uint32_t MulUnsigned(uint32_t a, uint32_t b) { return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 16); }

uint32_t ScaleAbout(uint32_t value, int32_t origin, uint32_t scale) {
  return static_cast<uint32_t>(origin) + MulSigned(value - static_cast<uint32_t>(origin), scale);
}

void Add(uint8_t* at, uint32_t delta) { base::StoreLe32(at, base::LoadLe32(at) + delta); }

}  // namespace

int32_t OffsetElementRel(QdkObject* object, int32_t dx, int32_t dy) {
  if (object == nullptr || IsPageOrPresentation(object) || FindTagSchema(object) == nullptr) return 0;
  auto ux = static_cast<uint32_t>(dx);
  auto uy = static_cast<uint32_t>(dy);
  uint8_t* outline = OutlineOf(object);
  int32_t changed = 0;
  if (outline == nullptr) {
    if (uint8_t* left = QueryTagParamExists(object, kPropLeft)) {
      Add(left, ux);
      changed = 1;
    }
    if (uint8_t* top = QueryTagParamExists(object, kPropTop)) {
      Add(top, uy);
      changed = 1;
    }
  } else if (IsEllipse(outline)) {
    Add(QueryDescParamExists(outline, kOutlineCentreX, kDescOutline), ux);
    Add(QueryDescParamExists(outline, kOutlineCentreY, kDescOutline), uy);
    changed = 1;
  } else if (uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline)) {
    uint32_t count = base::LoadLe32(points) / 8;
    for (uint32_t i = 0; i < count; ++i) {
      Add(points + 4 + i * 8, ux);
      Add(points + 8 + i * 8, uy);
    }
    changed = count > 0 ? 1 : 0;
  }
  return changed;
}

int32_t ResizeElement(QdkObject* object, uint32_t scaleX, uint32_t scaleY, int32_t originX, int32_t originY,
                      uint32_t flags) {
  if (object == nullptr || IsPageOrPresentation(object) || FindTagSchema(object) == nullptr) return 0;
  uint8_t* outline = OutlineOf(object);
  int32_t changed = 0;
  if (outline == nullptr) {
    uint32_t width = 0;
    uint32_t height = 0;
    if (uint8_t* w = QueryTagParamExists(object, kPropWidth)) {
      width = MulUnsigned(base::LoadLe32(w), scaleX);
      base::StoreLe32(w, width);
      changed = 1;
    }
    if (uint8_t* h = QueryTagParamExists(object, kPropHeight)) {
      height = MulUnsigned(base::LoadLe32(h), scaleY);
      base::StoreLe32(h, height);
      changed = 1;
    }
    if (uint8_t* left = QueryTagParamExists(object, kPropLeft)) {
      uint32_t x = ScaleAbout(base::LoadLe32(left), originX, scaleX);
      if (flags & 1) x = (flags & 4) ? x + width : x - width;
      base::StoreLe32(left, x);
      changed = 1;
    }
    if (uint8_t* top = QueryTagParamExists(object, kPropTop)) {
      uint32_t y = ScaleAbout(base::LoadLe32(top), originY, scaleY);
      if (flags & 2) y = (flags & 8) ? y + height : y - height;
      base::StoreLe32(top, y);
      changed = 1;
    }
    return changed;
  }
  if (IsEllipse(outline)) {
    uint32_t radiusA = 0;
    uint32_t radiusB = 0;
    if (uint8_t* a = QueryDescParamExists(outline, kOutlineRadiusA, kDescOutline)) {
      radiusA = MulUnsigned(base::LoadLe32(a), scaleX);
      base::StoreLe32(a, radiusA);
    }
    if (uint8_t* b = QueryDescParamExists(outline, kOutlineRadiusB, kDescOutline)) {
      radiusB = MulUnsigned(base::LoadLe32(b), scaleY);
      base::StoreLe32(b, radiusB);
    }
    uint8_t* cxAt = QueryDescParamExists(outline, kOutlineCentreX, kDescOutline);
    uint32_t cx = ScaleAbout(base::LoadLe32(cxAt), originX, scaleX);
    if (flags & 1) cx = (flags & 4) ? cx + 2 * radiusA : cx - 2 * radiusA;
    base::StoreLe32(cxAt, cx);
    uint8_t* cyAt = QueryDescParamExists(outline, kOutlineCentreY, kDescOutline);
    uint32_t cy = ScaleAbout(base::LoadLe32(cyAt), originY, scaleY);
    if (flags & 2) cy = (flags & 8) ? cy + 2 * radiusB : cy - 2 * radiusB;
    base::StoreLe32(cyAt, cy);
    return 1;
  }
  uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline);
  if (points == nullptr) return 0;
  uint32_t sx = (flags & 1) ? 0u - scaleX : scaleX;
  uint32_t sy = (flags & 2) ? 0u - scaleY : scaleY;
  uint32_t count = base::LoadLe32(points) / 8;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* px = points + 4 + i * 8;
    uint8_t* py = points + 8 + i * 8;
    base::StoreLe32(px, ScaleAbout(base::LoadLe32(px), originX, sx));
    base::StoreLe32(py, ScaleAbout(base::LoadLe32(py), originY, sy));
  }
  return count > 0 ? 1 : 0;
}

// --- Events ---

namespace {

constexpr const char* kEventNames[kEventCount] = {
    "onConstruct",  "onDestruct", "onLeftDown",    "onLeftUp",     "onRightDown", "onRightUp",
    "onMiddleDown", "onMiddleUp", "onDoubleClick", "onMouseEnter", "onMouseExit", "onTimer",
    "onKeyUp",      "onKeyDown",  "onPlayEnd",     "onAudioStep",  "onInput",
};

struct EventNameList {
  std::vector<uint8_t> bytes;
  EventNameList() {
    bytes.resize(4);
    for (const char* name : kEventNames) bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    base::StoreLe32(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
  }
};

// Events a tag adds to 0-11.
std::vector<int32_t> TagEvents(uint32_t tag) {
  std::vector<int32_t> events;
  for (int32_t i = 0; i < 12; ++i) events.push_back(i);
  if (tag == kTagSIDE) {
    events.insert(events.end(), {12, 13});
  } else if (tag == kTagAPPL) {
    events.insert(events.end(), {12, 13, 15});
  } else if (tag == kTagMOVI || tag == kTagSCRO) {
    events.push_back(14);
  } else if (tag == kTagWOBJ || tag == kTagBTTN || tag == kTagCHCK || tag == kTagRADI || tag == kTagCMBO ||
             tag == kTagLBOX || tag == kTagEFLD) {
    events.push_back(16);
  }
  return events;
}

}  // namespace

int32_t GetEventName(uint32_t eventId, void* buffer, int32_t copy) {
  if (eventId >= kEventCount || buffer == nullptr) return 0;
  const char* name = kEventNames[eventId];
  auto length = static_cast<uint32_t>(std::strlen(name) + 1);
  if (copy != 0) {
    std::memcpy(buffer, name, length);
  } else {
    std::memcpy(buffer, &length, 4);
  }
  return 1;
}

const QdkData* GetEventNameList() {
  static const EventNameList list;
  return list.bytes.data();
}

void* GetTagEventList(uint32_t tag, int32_t mode) {
  std::vector<int32_t> events = TagEvents(tag);
  if (mode == 1) {
    events.push_back(-1);
    void* block = base::OwnAllocMem(static_cast<uint32_t>(events.size() * 4));
    if (block == nullptr) return nullptr;
    for (size_t i = 0; i < events.size(); ++i) {
      base::StoreLe32(static_cast<uint8_t*>(block) + i * 4, static_cast<uint32_t>(events[i]));
    }
    return block;
  }
  if (mode == 2) {
    std::vector<uint8_t> bytes(4);
    for (int32_t e : events) {
      const char* name = kEventNames[e];
      bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    }
    base::StoreLe32(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
    bytes.push_back(0);
    void* block = base::OwnAllocMem(static_cast<uint32_t>(bytes.size()));
    if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
    return block;
  }
  return nullptr;
}

}  // namespace qdk
