// The data of the element classes (one row per class: strings, icons, the properties that hold a
// file, texts or a font, the request and the defaults) and the chunk readers the operations share.
// Internal to the element-class code (element_class*.cpp).
//
// Memory: the readers hand out addresses inside the chunk, valid until it changes; nothing is
// allocated.
#pragma once
#include <cstdint>

#include "packager/element_classes.h"

namespace packager {

// How an icon is chosen by the state flags.
enum class IconRule : uint8_t {
  kSingle,       // one icon
  kStateBit1,    // the second icon when the state has bit 1 (value 2)
  kFirstOnBit0,  // the first icon when the state has bit 0, else the second (the presentation)
  kPageKinds,    // three pairs by page kind, each by bit 1 (the page)
};

// What the class's file request does.
enum class RequestKind : uint8_t {
  kNotImpl,     // E_NOTIMPL
  kEmptyPath,   // the path cleared, result 0: the class needs no file
  kDescriptor,  // OpenFileRequest with the class's descriptor
};

// What CreateElementFromFile puts into the new chunk.
enum class FromFileKind : uint8_t {
  kNotImpl,       // E_NOTIMPL
  kIgnoreFile,    // the chunk of CreateElement; the file is not read
  kFileProperty,  // the file's bytes and its media type code into the class's file properties
  kRelativeName,  // the file's name, relative to the presentation, into the file property (movies)
  kTextSlot,      // the file's text and type into language slot 0 of the text properties
};

// What GetElementData gives.
enum class DataKind : uint8_t {
  kNotImpl,  // E_NOTIMPL
  kNothing,  // 0, all outputs zero
  kFile,     // the file property's bytes and type
  kText,     // language slot 0 of the text property, typed by the types property (or 0x300)
};

// A file kept in two properties: its bytes or name, and a media type code (kLinkedFile: a name).
struct FileProperties {
  uint32_t data = 0;  // 0: the class keeps no file
  uint32_t type = 0;
  bool absentTypeIsName = false;  // movies: without the type property the data is a file name
  uint32_t message = 0;           // search message of the file name
  uint32_t category = 0;          // media category
};

// Per-language texts of the element's content (descriptor 0x102), with their media type codes
// (descriptor 0x107, kLinkedFile: the text is a file name).
struct TextProperties {
  uint32_t texts = 0;  // 0: none
  uint32_t types = 0;  // 0: every text is plain text (0x300)
  uint32_t message = 0;
  uint32_t fileMessage = 0;  // search message of a text that is a file name (0: not searched)
  uint32_t category = 0;     // media category of a text that is a file name (0: not reported)
};

// A per-language property that ProcessLanguageTexts hands to the host.
struct LanguagePass {
  uint32_t property = 0;  // 0: unused
  uint32_t descType = 0;
  uint32_t flag = 0;
};

inline constexpr uint32_t kMaxClassIcons = 6;

struct ClassTraits {
  uint32_t tag = 0;  // 0: the fallback class
  uint32_t defaultName = 0;
  IconRule iconRule = IconRule::kStateBit1;
  uint32_t iconCount = 0;
  uint16_t icons[kMaxClassIcons] = {};
  uint32_t typeName = 0;  // 0: the template's type name stays
  FileProperties file;
  TextProperties texts;
  LanguagePass language[2];
  uint32_t fontProperty = 0;    // descriptor 0x103 (face name, size, character set, style)
  uint32_t colourProperty = 0;  // text colour
  RequestKind request = RequestKind::kEmptyPath;
  uint32_t extensions = 0;  // string of patterns ("*.jpg;*.jpe"); 0: an empty list
  FromFileKind fromFile = FromFileKind::kIgnoreFile;
  DataKind data = DataKind::kNothing;
  uint32_t defaultId = 0;  // CreateElement: a dword property set (defaultValue != 0)
  uint32_t defaultValue = 0;
  bool createsNothing = false;  // the fallback: CreateElement gives E_NOTIMPL
  bool hasSchema = true;        // false: the container library has no schema for the tag (BLND)
};

// The traits behind an entry (null when the entry or its class carries none).
const ClassTraits* TraitsOfEntry(const void* entry);
// The chunk of an entry (page, element and root entries begin with the class and the chunk).
const void* ChunkOfEntry(const void* entry);

// --- Chunk readers ---

// The chunk when it is sound: at least a header, its size word within the block, every value and
// nested record inside it. Null otherwise.
const void* SoundChunk(const void* chunk);

// A text inside a chunk: its bytes up to the first zero within the value's length.
struct ChunkText {
  const char* bytes = nullptr;
  uint32_t length = 0;
  uint32_t offset = 0;  // of the first byte, from the start of the chunk
};
// The text of a data value (its length word at `value`); false for null.
bool TextOfValue(const void* chunk, const uint8_t* value, ChunkText* text);
// Property `id` of a sound chunk when the schema of its tag gives it `type` (and, for descriptors and
// descriptor lists, the descriptor type `descType`): a chunk whose tag does not match its class keeps
// its values of other types to itself. Null otherwise.
const uint8_t* TypedProperty(const void* chunk, uint32_t id, uint32_t type, uint32_t descType = 0);
// Property `id` of a sound chunk as a text; false when absent.
bool PropertyText(const void* chunk, uint32_t id, ChunkText* text);
// Entry `slot` of a descriptor property (0x102, 0x105, 0x106 ...) as a text.
bool DescriptorText(const void* chunk, const uint8_t* desc, uint32_t descType, uint32_t slot, ChunkText* text);
// A dword of a descriptor, or the default.
uint32_t DescriptorDword(const uint8_t* desc, uint32_t descType, uint32_t slot, uint32_t defaultValue);

// Whether the class's file property holds a file name (linked by name).
bool FileIsLinked(const ClassTraits& traits, const void* chunk);
// The media type code of language slot `slot` of the text properties (0x300 without types).
uint32_t TextSlotType(const ClassTraits& traits, const void* chunk, uint32_t slot);

// Copies `length` bytes into a new zero-terminated block (null when out of memory).
char* CopyText(const char* bytes, uint32_t length);

// --- Operations shared by the classes (element_class_search.cpp, element_class_content.cpp) ---

base::StatusCode SearchElement(const void* entry, PresentationDocument* document, void** hitList,
                               const SearchHit* hitTemplate, const char* pattern, uint32_t flags);
base::StatusCode ProcessLanguageTexts(void* entry, void* hostArguments, uint32_t flags);
base::StatusCode EnumElementFonts(const void* entry, uint32_t reserved, FontCallback callback, void* user);
base::StatusCode GetElementData(const void* entry, PresentationDocument* document, const void** data, uint32_t* size,
                                uint32_t* type);
base::StatusCode EnumElementMedia(const void* entry, MediaCallback callback, void* user);
base::StatusCode SetElementMedia(void* entry, uint32_t reserved, void** chunkVariable, const char* value,
                                 uint32_t propertyId, uint32_t index);
base::StatusCode GetTextFormat(const void* entry, void* hostArguments, TextFormat* format, uint32_t reserved);

// The list of GetFileExtensions from a pattern string ("*.jpg;*.jpe" gives "jpg", "jpe", ""); null
// patterns give the empty list. A new block, or null when out of memory.
char* ExtensionList(const char* patterns);
// Fills a new element of the class from a file (CreateElementFromFile after CreateElement): 0, or 14
// when the chunk cannot grow. A file that cannot be read leaves the chunk as it was.
base::StatusCode FillFromFile(const ClassTraits& traits, const char* fileName, void** chunk);

}  // namespace packager
