// Schemas of the qdk records: for every tag and descriptor type the table of its properties (id,
// value type, nested descriptor type), built at compile time, and the lookups over them. Holds every
// tag and descriptor schema of the system; unknown tags and types have none (null). The tables are
// constant data: nothing is allocated and nothing handed out is owned by the caller.
#include <array>
#include <initializer_list>
#include <span>

#include "qdk/qdk.h"

namespace qdk {

namespace {

constexpr uint8_t kSchemaEnd = 0xFF;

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

struct TagSchema {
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

constexpr TagSchema MakeSchema(std::initializer_list<SchemaPart> parts) {
  TagSchema schema;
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
constexpr bool WellFormed(const TagSchema& schema) {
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

constexpr TagSchema kSchemaAPPL = MakeSchema({{kApplRows}});
constexpr TagSchema kSchemaSIDE = MakeSchema({{kSideRows}});
constexpr TagSchema kSchemaUNIV = MakeSchema({{kElementRows}, {kKeyframeRows}});
constexpr TagSchema kSchemaTEXT = MakeSchema({{kElementRows}, {kKeyframeRows}, {kTextRows}});
constexpr TagSchema kSchemaIMAG = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kImagRows}});
constexpr TagSchema kSchemaVECT = MakeSchema({Without(kElementRows, {kPropOutline}), {kVectRows}});
constexpr TagSchema kSchemaMOVI = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kMoviRows}});
constexpr TagSchema kSchemaLINE = MakeSchema({Without(kElementRows, {kPropLeft, kPropTop, kPropBorder}), {kLineRows}});
constexpr TagSchema kSchemaWOBJ = MakeSchema({{kElementRows}, {kKeyframeRows}, {kWobjRows}});
constexpr TagSchema kSchemaCLIP = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kClipRows}});
constexpr TagSchema kSchemaSCRO = MakeSchema({{kElementRows}, {kKeyframeRows}, {kScroRows}});
constexpr TagSchema kSchemaPANO = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kPanoRows}});
constexpr TagSchema kSchemaDSEA = MakeSchema({Without(kElementRows, {kPropOutline}), {kDseaRows}});
constexpr TagSchema kSchemaFLSH = MakeSchema({Without(kElementRows, {kPropOutline}), {kKeyframeRows}, {kFlshRows}});
constexpr TagSchema kSchemaBTTN = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}});  // also CHCK, EFLD
constexpr TagSchema kSchemaRADI = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kRadiRows}});
constexpr TagSchema kSchemaCMBO = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kCmboRows}});
constexpr TagSchema kSchemaLBOX = MakeSchema({{kElementRows}, {kKeyframeRows}, {kControlRows}, {kLboxRows}});

struct OwnerSchema {
  uint32_t owner;  // tag word or descriptor type
  const TagSchema* schema;
};

constexpr OwnerSchema kTagSchemas[] = {
    {kTagAPPL, &kSchemaAPPL}, {kTagSIDE, &kSchemaSIDE}, {kTagUNIV, &kSchemaUNIV}, {kTagTEXT, &kSchemaTEXT},
    {kTagIMAG, &kSchemaIMAG}, {kTagVECT, &kSchemaVECT}, {kTagMOVI, &kSchemaMOVI}, {kTagLINE, &kSchemaLINE},
    {kTagWOBJ, &kSchemaWOBJ}, {kTagCLIP, &kSchemaCLIP}, {kTagSCRO, &kSchemaSCRO}, {kTagPANO, &kSchemaPANO},
    {kTagDSEA, &kSchemaDSEA}, {kTagFLSH, &kSchemaFLSH}, {kTagBTTN, &kSchemaBTTN}, {kTagCHCK, &kSchemaBTTN},
    {kTagRADI, &kSchemaRADI}, {kTagCMBO, &kSchemaCMBO}, {kTagLBOX, &kSchemaLBOX}, {kTagEFLD, &kSchemaBTTN},
};

constexpr TagSchema kSchemaBorder = MakeSchema({{kBorderRows}});
constexpr TagSchema kSchemaOutline = MakeSchema({{kOutlineRows}});
constexpr TagSchema kSchemaTexts = MakeSchema({{kTextsRows}});
constexpr TagSchema kSchemaFont = MakeSchema({{kFontRows}});
constexpr TagSchema kSchemaPageEntry = MakeSchema({{kPageEntryRows}});
constexpr TagSchema kSchemaEvents = MakeSchema({{kEventsRows}});
constexpr TagSchema kSchemaSound = MakeSchema({{kSoundRows}});
constexpr TagSchema kSchemaTextTypes = MakeSchema({{kTextTypesRows}});
constexpr TagSchema kSchemaPassword = MakeSchema({{kPasswordRows}});
constexpr TagSchema kSchemaKeyframe = MakeSchema({{kKeyRows}});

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
const TagSchema* FindSchema(const OwnerSchema (&table)[N], uint32_t owner) {
  for (const OwnerSchema& entry : table) {
    if (entry.owner == owner) return entry.schema;
  }
  return nullptr;
}

}  // namespace

const uint8_t* FindTagSchemaByTag(uint32_t tag) {
  const TagSchema* schema = FindSchema(kTagSchemas, tag);
  return schema != nullptr ? schema->bytes : nullptr;
}

const uint8_t* FindTagSchema(const QdkObject* object) {
  return object == nullptr ? nullptr : FindTagSchemaByTag(QdkTagOf(object));
}

const uint8_t* FindDescSchema(uint32_t descType) {
  const TagSchema* schema = FindSchema(kDescSchemas, descType);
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
  if (const TagSchema* desc = FindSchema(kDescSchemas, owner)) {
    const SchemaRow* row = desc->Row(id);
    return row != nullptr ? row->descType : 0;
  }
  const TagSchema* schema = FindSchema(kTagSchemas, owner);
  if (schema == nullptr) return 0;
  const SchemaRow* row = schema->Row(id);
  if (row == nullptr && owner != kTagAPPL && owner != kTagSIDE) {
    // An element tag answers for the shared element ids also where its schema leaves them out.
    static constexpr TagSchema kShared = MakeSchema({{kElementRows}, {kKeyframeRows}});
    row = kShared.Row(id);
  }
  return row != nullptr ? row->descType : 0;
}

}  // namespace qdk
