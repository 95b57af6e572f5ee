// The packager's presentation document: the application record (APPL chunk) at the root, an ordered
// list of pages (SIDE chunks), and per page an ordered list of element chunks, each entry carrying
// the element class of its tag. Every chunk in the model is the model's own copy.
//
// Element classes: the class records of the authoring program's document layer. This library holds
// the class lookup by tag (the table order of the authoring program, the fallback class for any
// other tag) and the two operations the model calls (page inserted, page removed); the classes'
// other operations sit behind `operations`, filled by the element-class code.
//
// Strings (page name patterns) come from the authoring library through SetAuthoringStringLookup.
//
// Memory: CreateDocument hands out a zero-filled OwnMemBlock; FreeDocument frees its content and
// DestroyDocument the document too. Chunks handed to the model are copied (AdoptDocumentObject takes
// the block itself); chunks handed out by
// RemoveDocumentObject and MoveTagParams belong to the caller.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "qdk/qdk.h"

namespace packager {

struct PresentationDocument;
struct PageEntry;

struct ElementClass {
  uint32_t tag;  // 0 for the fallback class
  base::StatusCode (*onPageInserted)(PageEntry* page, PresentationDocument* document, uint32_t flags);
  base::StatusCode (*onPageRemoved)(PageEntry* page, PresentationDocument* document);
  const void* operations;  // the object and class operation tables of the authoring program's classes
};

struct PageEntry {
  const ElementClass* elementClass;
  qdk::QdkObject* chunk;  // owned
  uint32_t reserved;
  void* elements;  // DataMem of ElementEntry, owned; null while empty
};

struct ElementEntry {
  const ElementClass* elementClass;
  qdk::QdkObject* chunk;  // owned
  uint32_t reserved;
};

struct RootEntry {
  const ElementClass* elementClass;
  qdk::QdkObject* chunk;  // the APPL chunk, owned
  uint32_t reserved;
  void* pages;          // DataMem of PageEntry, owned; null while empty
  void* embeddedFiles;  // QdkDescList of descriptor 0x103 entries (1 name, 7 bytes), owned; null while empty
};

inline constexpr uint32_t kPasswordTextSize = 32;

struct PresentationDocument {
  char password1[kPasswordTextSize];  // page key texts; zero in the packager
  char password2[kPasswordTextSize];
  RootEntry root;
};

// Kinds of document objects.
inline constexpr int32_t kDocRoot = 1;
inline constexpr int32_t kDocPage = 2;
inline constexpr int32_t kDocElement = 3;

// Class lookup: the class of a tag (APPL and SIDE included), the fallback class for an unlisted one.
const ElementClass* FindElementClass(uint32_t tag);
const ElementClass* FallbackElementClass();
// Replaces the class table (null: the built-in one). The table ends with an entry of tag 0, which is
// the fallback class; the caller keeps it alive.
void SetElementClassTable(const ElementClass* table);

// Strings of the authoring library by number: a new OwnMemBlock text or null.
using AuthoringStringLookup = char* (*)(uint32_t number);
void SetAuthoringStringLookup(AuthoringStringLookup lookup);  // null: the built-in defaults
char* GetAuthoringString(uint32_t number);

PresentationDocument* CreateDocument();
void DestroyDocument(PresentationDocument* document);

// 1 root, 2 page, 3 element; 0 on failure. Page index -1: a new last page, or the last page for an
// element; element index -1 appends. *entry receives the new entry (an address into the model,
// valid until the model changes).
int32_t AddDocumentObject(PresentationDocument* document, const qdk::QdkObject* chunk, int32_t pageIndex,
                          int32_t elementIndex, uint32_t flags, void** entry);
// The same with the chunk itself (an OwnMemBlock) instead of a copy: the model owns it from the call
// on, and frees it when it is not taken in.
int32_t AdoptDocumentObject(PresentationDocument* document, qdk::QdkObject* chunk, int32_t pageIndex,
                            int32_t elementIndex, uint32_t flags, void** entry);
// 0 and the entry; E_INVALIDARG for a null document; E_FAIL for another kind or a missing index.
base::StatusCode GetDocumentObject(PresentationDocument* document, int32_t kind, int32_t pageIndex,
                                   int32_t elementIndex, void** entry);
// Kind 1 frees all content (result null); kinds 2 and 3 remove the entry and hand out its chunk
// (null when the index does not exist).
qdk::QdkObject* RemoveDocumentObject(PresentationDocument* document, int32_t kind, int32_t elementIndex,
                                     int32_t pageIndex);
// callback(kind, entry, page index, element index, user): elements of each page, then the page;
// the root last (always, when there is one).
using DocumentCallback = int32_t (*)(int32_t kind, void* entry, int32_t pageIndex, int32_t elementIndex, void* user);
void ForEachDocumentObject(PresentationDocument* document, DocumentCallback callback, void* user);
int32_t GetPageCount(const PresentationDocument* document);
int32_t GetPageElementCount(const PresentationDocument* document, int32_t pageIndex);
int32_t FindPageByName(const PresentationDocument* document, const char* name);
// The chunk's name text (property 6) of a page or element entry, or null.
const char* GetObjectName(const void* entry);
// Gives the page chunk held by *chunkVariable a new name: the pattern of string 20222 (20228 for a
// foreground page, 20229 for a background page) with a program-wide counter, counted up until no
// page of the document has that name. 0, or E_FAIL when the pattern is missing or the name cannot be
// set.
base::StatusCode MakeUniqueElementName(PresentationDocument* document, void** chunkVariable);
// Takes the masked properties out of *chunkVariable, puts every property of `source` in, and returns
// a new chunk with everything taken out or replaced (null on failure). addedMask (four words,
// optional) receives the ids that were new.
qdk::QdkObject* MoveTagParams(void** chunkVariable, const qdk::QdkObject* source, const uint32_t mask128[4],
                              uint32_t* addedMask);
struct ResizeRecord {
  uint32_t scaleX;
  uint32_t scaleY;
  int32_t originX;
  int32_t originY;
  uint32_t flags;
};
int32_t ResizeDocElement(qdk::QdkObject* chunk, const ResizeRecord* record);
int32_t OffsetDocElement(qdk::QdkObject* chunk, int32_t dx, int32_t dy);
// Adds a file to the embedded-file list (a descriptor 0x103 entry: 1 name, 7 bytes). 0 or E_FAIL.
base::StatusCode AddDocumentEmbeddedFile(PresentationDocument* document, const char* name, const void* bytes,
                                         uint32_t size);
// Frees the root chunk, every page with its elements, the lists and the embedded files.
void FreeDocument(RootEntry* root);

}  // namespace packager
