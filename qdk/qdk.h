// qdk container records: the one record format of the system. A presentation file is a tree of
// chunks (`QdkObject`), and the engine keeps every element's data in memory as the chunk it was
// read as; the packager writes the format through the same operations.
//
// Stored layout (all numbers 32-bit little-endian, nothing aligned or padded, read and written only
// through LoadLe32/StoreLe32):
//   chunk      tag (4 ASCII letters in reading order), size of the whole chunk (header included),
//              presence mask 0, then the values of the present properties in ascending id
//   masks      mask k covers ids 32k..32k+30; bit 31 says mask k+1 follows the values of group k
//   values     by the property's type in the schema of the chunk's tag or of the descriptor type:
//              1 dword, 2 QdkDesc, 3 chunk list, 4 QdkDescList, 5 data (each of 2-5: a length word
//              L and L bytes), 6 flag (no bytes)
//   QdkDesc    a length word (bytes behind it), a presence mask, values; its type is named by the
//              caller (0x100-0x109)
// Supported: every tag and descriptor schema of the system, up to four masks (ids 0-126).
//
// Safety: every walker checks each value against the record's length (a chunk's size word, a
// descriptor's length word) and each nested length against the bytes of its container; a damaged
// record gives E_FAIL (walks of chunk and descriptor lists give -1), never a read outside it. Records
// that come from outside are checked once with ValidateQdkObject against the bytes really present.
//
// Memory: records handed out are OwnMemBlocks (memblock.h) owned by the receiver. Operations that
// take `void** variable` may move the block and update the variable. Addresses returned by the
// locating operations point into the record and are invalid after it changes.
#pragma once
#include <cstdint>

#include "base/byte_order.h"
#include "base/byte_source.h"
#include "base/memblock.h"
#include "base/status.h"
#include "base/tag.h"
#include "qdk/property_ids.h"

namespace qdk {

// Records are plain byte blocks; these names say which record a pointer holds.
using QdkObject = void;     // a chunk: tag, size, masks, values
using QdkDesc = void;       // a descriptor: length word, mask, values
using QdkDescList = void;   // length word, then descriptors back to back
using QdkChunkList = void;  // length word, then chunks back to back
using QdkData = void;       // length word, then that many bytes

inline constexpr uint32_t kQdkHeaderSize = 12;
inline constexpr uint32_t kQdkMaxMasks = 4;  // masks the operations follow (ids 0-126)
inline constexpr uint32_t kQdkMaxId = 32 * kQdkMaxMasks - 1;
inline constexpr uint32_t kQdkMaxDepth = 16;  // nesting of chunk lists that ValidateQdkObject follows

inline constexpr uint32_t kTagAPPL = base::MakeTag("APPL");
inline constexpr uint32_t kTagSIDE = base::MakeTag("SIDE");
inline constexpr uint32_t kTagUNIV = base::MakeTag("UNIV");
inline constexpr uint32_t kTagTEXT = base::MakeTag("TEXT");
inline constexpr uint32_t kTagIMAG = base::MakeTag("IMAG");
inline constexpr uint32_t kTagVECT = base::MakeTag("VECT");
inline constexpr uint32_t kTagMOVI = base::MakeTag("MOVI");
inline constexpr uint32_t kTagLINE = base::MakeTag("LINE");
inline constexpr uint32_t kTagWOBJ = base::MakeTag("WOBJ");
inline constexpr uint32_t kTagCLIP = base::MakeTag("CLIP");
inline constexpr uint32_t kTagSCRO = base::MakeTag("SCRO");
inline constexpr uint32_t kTagPANO = base::MakeTag("PANO");
inline constexpr uint32_t kTagDSEA = base::MakeTag("DSEA");
inline constexpr uint32_t kTagFLSH = base::MakeTag("FLSH");
inline constexpr uint32_t kTagBTTN = base::MakeTag("BTTN");
inline constexpr uint32_t kTagCHCK = base::MakeTag("CHCK");
inline constexpr uint32_t kTagRADI = base::MakeTag("RADI");
inline constexpr uint32_t kTagCMBO = base::MakeTag("CMBO");
inline constexpr uint32_t kTagLBOX = base::MakeTag("LBOX");
inline constexpr uint32_t kTagEFLD = base::MakeTag("EFLD");

// Value types of the schemas.
inline constexpr uint32_t kQdkTypeNone = 0;
inline constexpr uint32_t kQdkTypeDword = 1;
inline constexpr uint32_t kQdkTypeDesc = 2;
inline constexpr uint32_t kQdkTypeChunkList = 3;
inline constexpr uint32_t kQdkTypeDescList = 4;
inline constexpr uint32_t kQdkTypeData = 5;
inline constexpr uint32_t kQdkTypeFlag = 6;

// Descriptor types.
inline constexpr uint32_t kDescBorder = 0x100;
inline constexpr uint32_t kDescOutline = 0x101;
inline constexpr uint32_t kDescTexts = 0x102;
inline constexpr uint32_t kDescFont = 0x103;  // also an entry of the embedded-file directory
inline constexpr uint32_t kDescPageEntry = 0x104;
inline constexpr uint32_t kDescEvents = 0x105;
inline constexpr uint32_t kDescSound = 0x106;
inline constexpr uint32_t kDescTextTypes = 0x107;
inline constexpr uint32_t kDescPassword = 0x108;
inline constexpr uint32_t kDescKeyframe = 0x109;

// Property ids (all of them in qdk::ids, property_ids.h); the shared element ids and the ones of
// APPL and SIDE that the file layout uses also by their names here.
using ids::kApplEmbeddedFiles;
using ids::kApplPageDirectory;
using ids::kApplPages;
using ids::kPropBackColor;
using ids::kPropBorder;
using ids::kPropHeight;
using ids::kPropKeyframes;
using ids::kPropLeft;
using ids::kPropLink;
using ids::kPropName;
using ids::kPropOutline;
using ids::kPropScripts;
using ids::kPropTooltips;
using ids::kPropTop;
using ids::kPropWidth;
using ids::kSideFlags;
using ids::kSideObjects;

// A value handed to the inserting operations: the dword itself for type 1, a QdkData (length word
// first, copied whole) for types 2-5; ignored for flags.
struct QdkValue {
  uint32_t dword = 0;
  const void* data = nullptr;
  QdkValue(int32_t value) : dword(static_cast<uint32_t>(value)) {}
  QdkValue(uint32_t value) : dword(value) {}
  QdkValue(const void* qdkData) : data(qdkData) {}
};

// --- Chunk header ---
uint32_t QdkTagOf(const QdkObject* object);   // 0 for null
uint32_t QdkSizeOf(const QdkObject* object);  // the size word, 0 for null
// Checks a chunk against the bytes really present: size word, every mask and value, and recursively
// every nested descriptor, descriptor list and chunk list (to kQdkMaxDepth). 0 or E_FAIL (damaged),
// E_INVALIDARG (null).
base::StatusCode ValidateQdkObject(const QdkObject* object, uint64_t bytesPresent);
// The same for a descriptor of a known type (length word first).
base::StatusCode ValidateQdkDesc(const QdkDesc* desc, uint32_t descType, uint64_t bytesPresent);

// --- Schemas ---
// A schema is a list of (property id, type) byte pairs ended by the pair 0xFF, 0xFF; a record holds
// only the ids of its schema. Null for a tag or descriptor type without one.
const uint8_t* FindTagSchema(const QdkObject* object);
const uint8_t* FindTagSchemaByTag(uint32_t tag);
const uint8_t* FindDescSchema(uint32_t descType);
uint32_t GetSchemaParamType(uint32_t id, const uint8_t* schema);

// --- Reading ---
base::StatusCode QueryTagParam(const QdkObject* object, uint32_t id, uint8_t** address);
uint8_t* QueryTagParamExists(const QdkObject* object, uint32_t id);
uint32_t QueryTagParamDefault(const QdkObject* object, uint32_t id, uint32_t defaultValue);
base::StatusCode LocateDescParam(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** address);
uint8_t* QueryDescParamExists(const QdkDesc* desc, uint32_t id, uint32_t descType);
base::StatusCode LocateTagMask(const QdkObject* object, uint32_t id, uint8_t** maskAddress);
base::StatusCode LocateDescMask(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** maskAddress);

// Walkers of lists (the list's length word first). The result counts the entries whose callback
// returned non-zero; a damaged list (an entry that does not fit, a chunk smaller than 12 bytes, a
// descriptor without its mask) ends the walk with -1.
using QdkListCallback = int32_t (*)(uint8_t* entry, int32_t index, void* user);
int32_t ProcessTagList(const QdkChunkList* list, QdkListCallback callback, void* user);
int32_t ProcessDescList(const QdkDescList* list, QdkListCallback callback, void* user);
// callback(value address, id, user) per present property in id order until one returns 0. 0, or
// E_FAIL for an unknown type or a damaged descriptor.
using QdkParamCallback = int32_t (*)(uint8_t* value, uint32_t id, void* user);
base::StatusCode ProcessDescBits(const QdkDesc* desc, uint32_t descType, QdkParamCallback callback, void* user);
int32_t CountDescList(const QdkDescList* list);  // -1 when damaged
// Byte offset of entry `index` from the list's length word; 0 when the list has fewer (whole) entries.
uint32_t QueryDescListOffset(const QdkDescList* list, uint32_t index);
uint32_t QueryTagListOffset(const QdkChunkList* list, uint32_t index);
// The presence masks as four words (unused ones zero); E_FAIL with more than four masks.
base::StatusCode GetTagPresenceMask(const QdkObject* object, uint32_t mask128[4]);
// Size change of setting `id` to *newValue (null: removing it). 0, or -1 for a null chunk, an
// unknown tag, an id outside the schema or a damaged chunk.
int32_t GetParamSizeChange(const QdkObject* object, uint32_t id, const QdkValue* newValue, int32_t* delta);
// Centre of a rectangle or ellipse element (16.16 fractions); a polygon gives the centre of the box
// around its points. E_INVALIDARG for APPL, SIDE or null; E_FAIL when the geometry is missing.
base::StatusCode GetOutlineBounds(const QdkObject* object, int32_t* x, int32_t* y);

// --- Writing (the chunk stays valid: presence bits, masks and the size word) ---
base::StatusCode CreateQdkObject(uint32_t tag, void** object);  // E_INVALIDARG for tag 0, 14 out of memory
void* CreateEmptyDesc();                                        // the 8 bytes 4, 0
// A new QdkData block of `length` bytes, and of a text with its terminating zero (null text: empty).
void* MakeQdkData(const void* bytes, uint32_t length);
void* MakeQdkText(const char* text);
// oldValue: a new block with the replaced value (4 bytes for a dword, length word and bytes else),
// else null. addedMask: four words, cleared, then bit `id` set when the property was new. A failed
// allocation leaves the chunk and its old value as they were (E_FAIL).
base::StatusCode InsertTagParam(void** variable, uint32_t id, QdkValue value, void** oldValue = nullptr,
                                uint32_t* addedMask = nullptr);
// Sets property `id` (a type of 2-5) to a value of `length` bytes without copying them: the length
// word is written and *bytes receives the address of the bytes, which the caller writes before the
// chunk is read (a file read straight into its place). The address is valid until the chunk changes.
// 0; E_INVALIDARG for a null chunk or address or a dword or flag property; E_FAIL as InsertTagParam.
base::StatusCode ReserveTagParam(void** variable, uint32_t id, uint32_t length, uint8_t** bytes);
base::StatusCode InsertTagParams(void** variable, const QdkObject* source, void** oldValues = nullptr,
                                 uint32_t* addedMask128 = nullptr);
base::StatusCode RemoveTagParam(void** variable, uint32_t id, void** oldValue = nullptr);
base::StatusCode RemoveTagParams(void** variable, const uint32_t mask128[4], void** removed = nullptr);
base::StatusCode InsertDescParam(void** variable, uint32_t id, QdkValue value, uint32_t descType);
base::StatusCode RemoveDescParam(void** variable, uint32_t id, uint32_t descType);
base::StatusCode InsertDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType, QdkValue value);
base::StatusCode RemoveDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType);
// Recompute the size word (chunk) or length word (descriptor) from the masks and values found in
// the first `bytesPresent` bytes. 0 or E_FAIL.
base::StatusCode UpdateTagSize(QdkObject* object, uint32_t bytesPresent);
base::StatusCode UpdateDescSize(QdkDesc* desc, uint32_t descType, uint32_t bytesPresent);
QdkObject* CopyCommonPart(const QdkObject* object, uint32_t tag);

// --- Reading from a file ---
inline constexpr base::StatusCode kQdkReadFault = base::kErrorReadFault;  // 30
// Properties of mask 0 that LoadContainerTag left in the file: their ids and the offsets of their
// length words from the start of the chunk, in id order.
struct QdkSkipped {
  uint32_t count = 0;
  uint32_t ids[31] = {};
  uint32_t offsets[31] = {};
};
// Reads the chunk at fileOffset: header, then every present value; properties 0-30 of a longer type
// whose bit is set in skipMask are left in the file (their presence bits cleared in the loaded
// chunk, their offsets in *skipped). The size word keeps the size in the file. 0, or 30 when a read
// fails, the tag has no schema, a present id has no type, or a length does not fit the chunk or the
// source. skipped may be null.
base::StatusCode LoadContainerTag(base::ByteSource& file, uint32_t skipMask, uint64_t fileOffset, QdkSkipped* skipped,
                                  void** object);

// --- Geometry edits of element chunks (APPL and SIDE are never changed); 1 changed, 0 not ---
int32_t OffsetElementRel(QdkObject* object, int32_t dx, int32_t dy);
// flags: 1 and 2 move x / y by the new extent (4 and 8: plus instead of minus).
int32_t ResizeElement(QdkObject* object, uint32_t scaleX, uint32_t scaleY, int32_t originX, int32_t originY,
                      uint32_t flags);

// --- Events ---
inline constexpr uint32_t kEventCount = 17;
// copy != 0: the name is copied into buffer (with its zero); copy == 0: the length with the zero is
// stored in the first word of buffer. 1, or 0 for an unknown id.
int32_t GetEventName(uint32_t eventId, void* buffer, int32_t copy);
const QdkData* GetEventNameList();  // a QdkData string list of the 17 names (184 bytes)
// mode 1: int32 event numbers ended by -1; mode 2: the names as a QdkData string list with an extra
// zero behind its bytes. Null for other modes.
void* GetTagEventList(uint32_t tag, int32_t mode);

// Descriptor type of property `id` of a record: for a type-2 property the descriptor's type, for a
// type-4 property the type of the list's entries; 0 when unknown. `owner` is a tag word or a
// descriptor type (0x100-0x109).
uint32_t GetParamDescType(uint32_t owner, uint32_t id);

}  // namespace qdk
