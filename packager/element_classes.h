// Element classes: the records of operations that the authoring program's document layer keeps per
// chunk tag, to name, show, search, edit and create the elements of a presentation document. There
// are 18 classes: the presentation (APPL), the page (SIDE), the 15 element tags UNIV, BTTN, CHCK,
// RADI, LBOX, EFLD, CMBO, TEXT, IMAG, MOVI, SCRO, PANO, BLND, CLIP, DSEA, and a fallback for any
// other tag. The document's class table (document.h) points at these records.
//
// Each record holds an object-operation table of 14 slots (slots 0-2 empty), called with the address
// of the page, element or root entry (all begin with the class and the chunk), and a class-operation
// table of 10 slots (slots 0-4 empty), called with `self`: the address of the record's first field,
// which holds the address of that table. Beside the record are the icon indexes that
// RegisterClassIcons fills, and for the classes that read a file (IMAG, MOVI, PANO, CLIP, BLND) the
// descriptor of their file request.
//
// Reading: every operation that reads a chunk first checks it whole against the bytes of its block
// (ValidateQdkObject over OwnMemSize); a chunk that fails counts as one without properties. Texts of
// the chunk are taken by their length words, never by a terminating zero. A tag without a schema
// (BLND, unknown tags) has no readable properties either.
//
// Host: events that an editing host wants to see (layer pages added or removed, per-language texts,
// the presentation's path) go through one hook, HostHook; the packager's does nothing. Dialogs and
// image lists go through ElementClassPlatform (win/element_classes_win.h fills it with the authoring
// library's calls); the portable stand-in loads no icons and shows no request.
//
// Memory: chunks, lists and texts handed out (CreateElement, GetFileExtensions, the hit list) are
// OwnMemBlocks that the caller frees. GetElementData hands out addresses inside the entry's chunk,
// valid until the chunk changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "authorlib/file_request.h"
#include "base/status.h"
#include "packager/document.h"

namespace packager {

// --- Records handed to and from the operations ---

// One search match. The host's fields are copied from the template unchanged.
struct SearchHit {
  const void* chunk;    // the chunk searched
  uint32_t message;     // string number of the message (20301-20320)
  uint32_t typeName;    // string number of the element type's name (20350-20366)
  uint32_t propertyId;  // the property searched
  uint32_t slot;        // language slot, event number or list entry index
  uint32_t flag;        // the search flag that selected the text (0: searched always)
  int32_t position;     // byte position of the match inside the text
  uintptr_t host[3];    // further fields of the host
  uint32_t textOffset;  // offset of the searched text's first byte from the start of the chunk
};

// Search flags. The authoring library's kSearchExact (0x01000000) is passed on to the text search.
inline constexpr uint32_t kSearchNames = 0x1000;       // element names (property 6)
inline constexpr uint32_t kSearchScripts = 0x10000;    // event scripts (property 3)
inline constexpr uint32_t kSearchFileNames = 0x20000;  // names of linked files

// Flags of ProcessLanguageTexts: which per-language properties go to the host.
inline constexpr uint32_t kLanguageContent = 1;  // a text element's texts and their types
inline constexpr uint32_t kLanguageTooltips = 2;
inline constexpr uint32_t kLanguageLists = 4;  // the item texts of list and combo boxes

// The font and colour of an element's text.
inline constexpr size_t kFaceNameSize = 32;  // LF_FACESIZE: face names are cut to 31 characters
struct TextFormat {
  char faceName[kFaceNameSize];
  uint32_t size;     // points (font property 0)
  uint32_t charset;  // font property 2
  uint32_t style;    // font property 3
  uint32_t colour;   // 0xTTRRGGBB
};

// Buffer of GetElementName and RequestElementFile: 260 characters with the zero.
inline constexpr size_t kElementTextSize = 260;

// callback(face name, user): 0 ends the enumeration.
using FontCallback = int32_t (*)(const char* faceName, void* user);
// callback(entry, name, its length, category string, user, property id, index): 0 ends it. The name
// is a zero-terminated copy that lives for the call.
using MediaCallback = int32_t (*)(const void* entry, const char* name, uint32_t length, uint32_t category, void* user,
                                  uint32_t propertyId, uint32_t index);

// Media categories (strings of the authoring library).
inline constexpr uint32_t kMediaPictures = 20420;   // "Bilder"
inline constexpr uint32_t kMediaCliparts = 20421;   // "Cliparts"
inline constexpr uint32_t kMediaPanoramas = 20423;  // "Panorama"
inline constexpr uint32_t kMediaMovies = 20424;     // "Filme"
inline constexpr uint32_t kMediaTexts = 20425;      // "Texte"
inline constexpr uint32_t kMediaDocuments = 20427;  // "Dokumente"
inline constexpr uint32_t kMediaSounds = 20430;     // "Klänge"

// Media type code of a value that is a file name rather than the file's bytes.
inline constexpr uint32_t kLinkedFile = 0x1000;

// --- The operation tables ---

struct ClassOperations;
using ClassSelf = const ClassOperations* const*;

struct ObjectOperations {
  const void* empty[3];  // slots 0-2
  base::StatusCode (*getElementName)(const void* entry, char* buffer, uint32_t reserved);
  base::StatusCode (*getElementIcon)(const void* entry, uint32_t state, int32_t* image);
  base::StatusCode (*onPageInserted)(PageEntry* page, PresentationDocument* document, uint32_t flags);
  base::StatusCode (*onPageRemoved)(PageEntry* page, PresentationDocument* document);
  base::StatusCode (*searchElement)(const void* entry, PresentationDocument* document, void** hitList,
                                    const SearchHit* hitTemplate, const char* pattern, uint32_t flags);
  base::StatusCode (*processLanguageTexts)(void* entry, void* hostArguments, uint32_t flags);
  base::StatusCode (*enumElementFonts)(const void* entry, uint32_t reserved, FontCallback callback, void* user);
  base::StatusCode (*getElementData)(const void* entry, PresentationDocument* document, const void** data,
                                     uint32_t* size, uint32_t* type);
  base::StatusCode (*enumElementMedia)(const void* entry, MediaCallback callback, void* user);
  base::StatusCode (*setElementMedia)(void* entry, uint32_t reserved, void** chunkVariable, const char* value,
                                      uint32_t propertyId, uint32_t index);
  base::StatusCode (*getTextFormat)(const void* entry, void* hostArguments, TextFormat* format, uint32_t reserved);
};
static_assert(sizeof(ObjectOperations) == 14 * sizeof(void*));

struct ClassOperations {
  const void* empty[5];  // slots 0-4
  base::StatusCode (*registerClassIcons)(ClassSelf self, void* imageList);
  base::StatusCode (*requestElementFile)(ClassSelf self, void* ownerWindow, const char* defaultName, char* path);
  // *list: a new block of patterns without "*" and ".", each ended by a zero, then an empty one.
  base::StatusCode (*getFileExtensions)(ClassSelf self, char** list);
  base::StatusCode (*createElementFromFile)(ClassSelf self, uint32_t reserved, const char* fileName, void** chunk);
  base::StatusCode (*createElement)(ClassSelf self, void** chunk);
};
static_assert(sizeof(ClassOperations) == 10 * sizeof(void*));

struct ClassTraits;  // the data of a class (element_class_traits.h)

// One class. `self` of the class operations is &record.classOperations.
struct ElementClassRecord {
  const ClassOperations* classOperations;
  const ObjectOperations* objectOperations;
  const ClassTraits* traits;
  int32_t* iconIndexes;                                 // RegisterClassIcons fills them; -1 until then
  const authorlib::FileRequestDescriptor* fileRequest;  // null for classes that read no file
};

// Records in the order of the document's class table; the fallback last.
enum ElementClassIndex : uint32_t {
  kClassAPPL,
  kClassSIDE,
  kClassUNIV,
  kClassBTTN,
  kClassCHCK,
  kClassRADI,
  kClassLBOX,
  kClassEFLD,
  kClassCMBO,
  kClassTEXT,
  kClassIMAG,
  kClassMOVI,
  kClassSCRO,
  kClassPANO,
  kClassBLND,
  kClassCLIP,
  kClassDSEA,
  kClassFallback,
  kElementClassCount
};
extern const ElementClassRecord kElementClassRecords[kElementClassCount];

// Flag of AddDocumentObject that lets the page class tell the host about a new layer page.
inline constexpr uint32_t kPageInsertNotify = 8;

// The page class's two document calls (the document's class table points at them).
base::StatusCode SideOnPageInserted(PageEntry* page, PresentationDocument* document, uint32_t flags);
base::StatusCode SideOnPageRemoved(PageEntry* page, PresentationDocument* document);

// The record behind a document class (its `operations`), or null; and the one of an entry.
const ElementClassRecord* ClassRecordOf(const ElementClass* elementClass);
const ElementClassRecord* ClassRecordOfEntry(const void* entry);
inline ClassSelf SelfOf(const ElementClassRecord* record) { return &record->classOperations; }

// --- The host ---

enum HostEvent : uint32_t {
  kHostLayerPageInserted = 1,  // entry: the page; argument: the document; data: the flags (uintptr_t)
  kHostLayerPageRemoved = 2,   // entry: the page; argument: the document
  kHostLanguageTexts = 3,      // entry; argument: the host arguments; data: a LanguageTexts record
  kHostPresentationPath = 4,   // data: a buffer of kElementTextSize bytes for the presentation's file name
};
struct LanguageTexts {
  uint32_t propertyId;
  uint32_t descType;  // 0x102 texts, 0x107 their media type codes
  uint32_t flag;      // the ProcessLanguageTexts flag that chose it
};
using HostHookFunction = int32_t (*)(uint32_t event, void* entry, void* argument, void* data);
// Installs the host's hook (null: the packager's, which does nothing and returns 0).
void SetElementHostHook(HostHookFunction hook);
int32_t HostHook(uint32_t event, void* entry, void* argument, void* data);

// --- The platform ---

struct ElementClassPlatform {
  // Adds icon `number` of the authoring library to `imageList`: its index, or -1.
  int32_t (*addIcon)(void* imageList, uint32_t number);
  // The open-file request: 0 and the chosen path (kElementTextSize bytes), E_FAIL when cancelled.
  base::StatusCode (*openFileRequest)(void* owner, const authorlib::FileRequestDescriptor* descriptor,
                                      const char* defaultName, char* path);
};
// Installs the platform (null: the portable stand-in, whose icons and requests fail with E_FAIL).
void SetElementClassPlatform(const ElementClassPlatform* platform);

}  // namespace packager
