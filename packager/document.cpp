/*
 * Keeps the document as nested blocks: the root entry points to an array of page entries, and each
 * page entry to its own array of element entries. AdoptDocumentObject sorts a chunk by its tag
 * into one of these levels, and the other functions find it again by page and element index. The
 * arrays change through IDMIndirect and DDMIndirect, which take the address of the block pointer
 * because the block can move, so an entry address must not be kept across an insertion or removal.
 * The class table, the string lookup and the name counter are shared by all documents and have no
 * locking.
 */
#include "packager/document.h"

#include <cstring>

#include "base/memblock.h"
#include "base/strutil.h"
#include "packager/element_classes.h"

namespace packager {

namespace {

constexpr uint32_t kStringPageName = 20222;        // "Seite #%u"
constexpr uint32_t kStringForegroundName = 20228;  // page flags bit 0
constexpr uint32_t kStringBackgroundName = 20229;  // page flags bit 1
// Names tried before MakeUniqueElementName gives up (a document cannot hold more pages than this).
constexpr uint32_t kMaxNameTries = 1u << 20;

// The class table in the authoring program's order; APPL and SIDE are assigned directly, the last
// entry (tag 0) is the fallback class.
const ElementClass kBuiltinClasses[] = {
    {qdk::kTagAPPL, nullptr, nullptr, &kElementClassRecords[kClassAPPL]},
    {qdk::kTagSIDE, SideOnPageInserted, SideOnPageRemoved, &kElementClassRecords[kClassSIDE]},
    {qdk::kTagUNIV, nullptr, nullptr, &kElementClassRecords[kClassUNIV]},
    {qdk::kTagBTTN, nullptr, nullptr, &kElementClassRecords[kClassBTTN]},
    {qdk::kTagCHCK, nullptr, nullptr, &kElementClassRecords[kClassCHCK]},
    {qdk::kTagRADI, nullptr, nullptr, &kElementClassRecords[kClassRADI]},
    {qdk::kTagLBOX, nullptr, nullptr, &kElementClassRecords[kClassLBOX]},
    {qdk::kTagEFLD, nullptr, nullptr, &kElementClassRecords[kClassEFLD]},
    {qdk::kTagCMBO, nullptr, nullptr, &kElementClassRecords[kClassCMBO]},
    {qdk::kTagTEXT, nullptr, nullptr, &kElementClassRecords[kClassTEXT]},
    {qdk::kTagIMAG, nullptr, nullptr, &kElementClassRecords[kClassIMAG]},
    {qdk::kTagMOVI, nullptr, nullptr, &kElementClassRecords[kClassMOVI]},
    {qdk::kTagSCRO, nullptr, nullptr, &kElementClassRecords[kClassSCRO]},
    {qdk::kTagPANO, nullptr, nullptr, &kElementClassRecords[kClassPANO]},
    {base::MakeTag("BLND"), nullptr, nullptr, &kElementClassRecords[kClassBLND]},
    {qdk::kTagCLIP, nullptr, nullptr, &kElementClassRecords[kClassCLIP]},
    {qdk::kTagDSEA, nullptr, nullptr, &kElementClassRecords[kClassDSEA]},
    {0, nullptr, nullptr, &kElementClassRecords[kClassFallback]},
};
// The table in use. It is never null, because SetElementClassTable puts the built-in table in
// place of a null argument.
const ElementClass* g_classes = kBuiltinClasses;

AuthoringStringLookup g_lookup = nullptr;
uint32_t g_nameCounter = 0;  // lives for the whole program run

char* CopyString(const char* text) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  // One byte more than strlen, so that the terminating zero is copied too.
  auto* block = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (block != nullptr) std::memcpy(block, text, length + 1);
  return block;
}

char* BuiltinString(uint32_t number) {
  switch (number) {
    // Handed out as a new block although the text is constant, because the receiver of an
    // authoring string frees it, as MakeUniqueElementName does.
    case kStringPageName: return CopyString("Seite #%u");
    default: return nullptr;
  }
}

int32_t Count(const void* list, uint32_t recordSize) {
  // The record count is not stored anywhere; it follows from the block size. A block of 72 bytes
  // with records of 24 bytes holds 3. A size of zero or below counts as an empty list, which lets
  // callers pass a list that was never created.
  int32_t size = base::OwnMemSize(list);
  return size <= 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(size) / recordSize);
}

PageEntry* Pages(const PresentationDocument* document) { return static_cast<PageEntry*>(document->root.pages); }

PageEntry* PageAt(const PresentationDocument* document, int32_t index) {
  int32_t count = Count(document->root.pages, sizeof(PageEntry));
  // With no pages, -1 becomes count - 1 = -1 again and fails the range test below, so an empty
  // document gives null.
  if (index == -1) index = count - 1;
  if (index < 0 || index >= count) return nullptr;
  return Pages(document) + index;
}

void* CopyChunk(const qdk::QdkObject* chunk) {
  int32_t size = base::OwnMemSize(chunk);
  // A block too small for a chunk header is refused before anything reads a tag from it.
  if (size < static_cast<int32_t>(qdk::kQdkHeaderSize)) return nullptr;
  return base::CopyDataMem(chunk, 0, size);
}

void FreeElements(void* elements) {
  for (int32_t i = 0, n = Count(elements, sizeof(ElementEntry)); i < n; ++i) {
    // The chunks go first, since their addresses are stored in the array that is freed after the
    // loop.
    base::OwnFreeMem(static_cast<ElementEntry*>(elements)[i].chunk);
  }
  base::OwnFreeMem(elements);
}

// Insertion offset for index (-1 the end); false when the index lies beyond the count.
bool InsertOffset(const void* list, uint32_t recordSize, int32_t index, int32_t* offset) {
  int32_t count = Count(list, recordSize);
  if (index == -1) {
    *offset = -1;
    return true;
  }
  // An index equal to the count is allowed and means the place behind the last record. With 3
  // records of 24 bytes, index 3 gives offset 72 and index 4 is refused.
  if (index < 0 || index > count) return false;
  *offset = index * static_cast<int32_t>(recordSize);
  return true;
}

bool TextEquals(const uint8_t* value, const char* text) {
  uint32_t length = base::LoadLe32(value);
  size_t textLength = std::strlen(text);
  // The stored length includes the terminating zero: "Home" is stored with length 5. The
  // comparison is byte for byte and so case-sensitive, and a value stored without its zero does
  // not match.
  return length == textLength + 1 && std::memcmp(value + 4, text, textLength + 1) == 0;
}

}  // namespace

const ElementClass* FindElementClass(uint32_t tag) {
  const ElementClass* c = g_classes;
  // The loop stops at the entry of tag 0 and that entry is returned, so the result is never null
  // and callers use it unchecked. A table without such an entry would be read past its end.
  for (; c->tag != 0; ++c) {
    if (c->tag == tag) return c;
  }
  return c;
}

const ElementClass* FallbackElementClass() { return FindElementClass(0); }
// Entries hold the class pointer they got when they were inserted. A new table therefore affects
// later insertions only, and the old one must stay alive while documents still refer to it.
void SetElementClassTable(const ElementClass* table) { g_classes = table != nullptr ? table : kBuiltinClasses; }
void SetAuthoringStringLookup(AuthoringStringLookup lookup) { g_lookup = lookup; }
char* GetAuthoringString(uint32_t number) { return g_lookup != nullptr ? g_lookup(number) : BuiltinString(number); }

PresentationDocument* CreateDocument() {
  void* block = base::OwnAllocMem(sizeof(PresentationDocument));
  if (block == nullptr) return nullptr;
  // Zero bytes stand for null lists and a null root chunk, the state that the other functions read
  // as an empty document.
  std::memset(block, 0, sizeof(PresentationDocument));
  return static_cast<PresentationDocument*>(block);
}

void DestroyDocument(PresentationDocument* document) {
  if (document == nullptr) return;
  // The content goes first, because the root entry lies inside the block that is freed next.
  FreeDocument(&document->root);
  base::OwnFreeMem(document);
}

int32_t AddDocumentObject(PresentationDocument* document, const qdk::QdkObject* chunk, int32_t pageIndex,
                          int32_t elementIndex, uint32_t flags, void** entry) {
  if (document == nullptr || chunk == nullptr || entry == nullptr) return 0;
  *entry = nullptr;
  // A failed copy is not tested here; AdoptDocumentObject checks the block size before it reads
  // the chunk.
  return AdoptDocumentObject(document, CopyChunk(chunk), pageIndex, elementIndex, flags, entry);
}

// Takes ownership on every path: a chunk that cannot be placed is freed here, so the caller must
// not touch it after the call, whatever the result. The tag alone picks the level. APPL replaces
// the root chunk, SIDE becomes a page, and any other tag becomes an element of the page at
// pageIndex.
int32_t AdoptDocumentObject(PresentationDocument* document, qdk::QdkObject* chunk, int32_t pageIndex,
                            int32_t elementIndex, uint32_t flags, void** entry) {
  if (entry != nullptr) *entry = nullptr;
  if (document == nullptr || entry == nullptr || base::OwnMemSize(chunk) < static_cast<int32_t>(qdk::kQdkHeaderSize)) {
    base::OwnFreeMem(chunk);
    return 0;
  }
  uint32_t tag = qdk::QdkTagOf(chunk);
  void* copy = chunk;
  if (tag == qdk::kTagAPPL) {
    // Removing a property may move the block, so from here on copy is the valid address and chunk
    // is not used again.
    qdk::RemoveTagParam(&copy, qdk::kApplPageDirectory, nullptr);  // rebuilt by the serialiser
    // Only the application record is exchanged. Pages and embedded files that the document already
    // has stay as they are, so pages may be added before or after the root.
    if (document->root.chunk != nullptr) base::OwnFreeMem(document->root.chunk);
    document->root.elementClass = FindElementClass(qdk::kTagAPPL);
    document->root.chunk = copy;
    // An empty block rather than null, so that IDMIndirect later has a block to insert into.
    if (document->root.pages == nullptr) document->root.pages = base::OwnAllocMem(0);
    *entry = &document->root;
    return kDocRoot;
  }
  if (tag == qdk::kTagSIDE) {
    if (document->root.pages == nullptr) document->root.pages = base::OwnAllocMem(0);
    int32_t offset = 0;
    if (document->root.pages == nullptr || !InsertOffset(document->root.pages, sizeof(PageEntry), pageIndex, &offset)) {
      base::OwnFreeMem(copy);
      return 0;
    }
    // From the insertion on, the page record owns the chunk; until then the failure paths below
    // have to free it.
    PageEntry page{FindElementClass(qdk::kTagSIDE), copy, 0, nullptr};
    if (base::IDMIndirect(&document->root.pages, offset, &page, sizeof page) != base::kSuccess) {
      base::OwnFreeMem(copy);
      return 0;
    }
    // An offset of -1 meant the end, so the new page is the last one: with 4 pages after the
    // insertion its index is 3.
    int32_t index = offset < 0 ? Count(document->root.pages, sizeof(PageEntry)) - 1 : pageIndex;
    // The address is computed after the insertion, since the array may have moved while growing.
    PageEntry* inserted = Pages(document) + index;
    *entry = inserted;
    // The class is told only when the page is in place, so its handler can work on the finished
    // entry. If it fails, *entry stays set and the document keeps the chunk, although the result
    // is 0; the caller must not free the chunk then.
    if (inserted->elementClass->onPageInserted != nullptr &&
        inserted->elementClass->onPageInserted(inserted, document, flags) != base::kSuccess) {
      return 0;  // the page stays inserted
    }
    return kDocPage;
  }
  // An element needs an existing page. In a document without pages even index -1 finds none, so
  // the page must be added before its elements.
  PageEntry* page = PageAt(document, pageIndex);
  if (page == nullptr) {
    base::OwnFreeMem(copy);
    return 0;
  }
  if (page->elements == nullptr) page->elements = base::OwnAllocMem(0);
  int32_t offset = 0;
  if (page->elements == nullptr || !InsertOffset(page->elements, sizeof(ElementEntry), elementIndex, &offset)) {
    base::OwnFreeMem(copy);
    return 0;
  }
  // A tag that the class table does not list is accepted as well and gets the fallback class.
  ElementEntry element{FindElementClass(tag), copy, 0};
  if (base::IDMIndirect(&page->elements, offset, &element, sizeof element) != base::kSuccess) {
    base::OwnFreeMem(copy);
    return 0;
  }
  int32_t index = offset < 0 ? Count(page->elements, sizeof(ElementEntry)) - 1 : elementIndex;
  *entry = static_cast<ElementEntry*>(page->elements) + index;
  return kDocElement;
}

base::StatusCode GetDocumentObject(PresentationDocument* document, int32_t kind, int32_t pageIndex,
                                   int32_t elementIndex, void** entry) {
  if (document == nullptr) return base::kInvalidArg;
  if (entry != nullptr) *entry = nullptr;
  void* found = nullptr;
  if (kind == kDocRoot) {
    // The root entry is part of the document and has an address at all times; its chunk decides
    // whether it counts as present.
    if (document->root.chunk == nullptr) return base::kFail;
    found = &document->root;
  } else if (kind == kDocPage || kind == kDocElement) {
    PageEntry* page = PageAt(document, pageIndex);
    if (page == nullptr) return base::kFail;
    found = page;
    if (kind == kDocElement) {
      int32_t count = Count(page->elements, sizeof(ElementEntry));
      if (elementIndex == -1) elementIndex = count - 1;
      if (elementIndex < 0 || elementIndex >= count) return base::kFail;
      found = static_cast<ElementEntry*>(page->elements) + elementIndex;
    }
  } else {
    return base::kFail;
  }
  // The entry pointer is optional, so the function can also be used just to test whether an object
  // exists.
  if (entry != nullptr) *entry = found;
  return base::kSuccess;
}

// The element index comes before the page index here, the reverse of GetDocumentObject; both are
// int32_t, so the compiler does not notice a swap.
qdk::QdkObject* RemoveDocumentObject(PresentationDocument* document, int32_t kind, int32_t elementIndex,
                                     int32_t pageIndex) {
  if (document == nullptr) return nullptr;
  if (kind == kDocRoot) {
    FreeDocument(&document->root);
    return nullptr;
  }
  PageEntry* page = PageAt(document, pageIndex);
  if (page == nullptr) return nullptr;
  if (kind == kDocPage) {
    // Worked out from the address, because pageIndex may be -1 and the deletion below needs a real
    // index.
    int32_t index = static_cast<int32_t>(page - Pages(document));
    // Elements are freed and the list is cleared before the class is told, so onPageRemoved sees a
    // page without elements and no dangling list.
    FreeElements(page->elements);
    page->elements = nullptr;
    if (page->elementClass != nullptr && page->elementClass->onPageRemoved != nullptr) {
      page->elementClass->onPageRemoved(page, document);
    }
    // Read before DDMIndirect takes the record out; afterwards page points to the next record or
    // behind the array.
    qdk::QdkObject* chunk = page->chunk;
    base::DDMIndirect(&document->root.pages, index * static_cast<int32_t>(sizeof(PageEntry)), sizeof(PageEntry),
                      nullptr);
    return chunk;
  }
  if (kind == kDocElement) {
    int32_t count = Count(page->elements, sizeof(ElementEntry));
    if (elementIndex == -1) elementIndex = count - 1;
    if (elementIndex < 0 || elementIndex >= count) return nullptr;
    qdk::QdkObject* chunk = static_cast<ElementEntry*>(page->elements)[elementIndex].chunk;
    base::DDMIndirect(&page->elements, elementIndex * static_cast<int32_t>(sizeof(ElementEntry)), sizeof(ElementEntry),
                      nullptr);
    return chunk;
  }
  return nullptr;
}

void ForEachDocumentObject(PresentationDocument* document, DocumentCallback callback, void* user) {
  if (document == nullptr || callback == nullptr || document->root.chunk == nullptr) return;
  // The counts are taken anew on each pass, so the loops stay within the lists if the callback
  // changes their length.
  for (int32_t p = 0; p < Count(document->root.pages, sizeof(PageEntry)); ++p) {
    PageEntry* page = Pages(document) + p;
    for (int32_t e = 0; e < Count(page->elements, sizeof(ElementEntry)); ++e) {
      // A zero result ends only the elements of this page; the page itself is still reported.
      if (callback(kDocElement, static_cast<ElementEntry*>(page->elements) + e, p, e, user) == 0) break;
    }
    page = Pages(document) + p;  // the callback may not move pages, but the address is taken again
    // Zero for a page ends the walk over the pages, but not the final call for the root.
    if (callback(kDocPage, page, p, 0, user) == 0) break;
  }
  callback(kDocRoot, &document->root, 0, 0, user);
}

int32_t GetPageCount(const PresentationDocument* document) {
  return document == nullptr ? 0 : Count(document->root.pages, sizeof(PageEntry));
}

int32_t GetPageElementCount(const PresentationDocument* document, int32_t pageIndex) {
  // A negative index gives 0 here, although PageAt would take -1 as the last page.
  if (document == nullptr || pageIndex < 0) return 0;
  const PageEntry* page = PageAt(document, pageIndex);
  return page == nullptr ? 0 : Count(page->elements, sizeof(ElementEntry));
}

int32_t FindPageByName(const PresentationDocument* document, const char* name) {
  if (document == nullptr || name == nullptr) return -1;
  for (int32_t p = 0, n = GetPageCount(document); p < n; ++p) {
    const uint8_t* value = qdk::QueryTagParamExists(Pages(document)[p].chunk, qdk::kPropName);
    // Names need not be unique in the model; the first page in document order wins. Pages without
    // a name are passed over.
    if (value != nullptr && TextEquals(value, name)) return p;
  }
  return -1;
}

const char* GetObjectName(const void* entry) {
  if (entry == nullptr) return nullptr;
  // Page, element and root entries all start with the class and the chunk.
  const qdk::QdkObject* chunk = static_cast<const ElementEntry*>(entry)->chunk;
  const uint8_t* value = qdk::QueryTagParamExists(chunk, qdk::kPropName);
  if (value == nullptr || base::LoadLe32(value) == 0) return nullptr;
  // Points behind the length word into the chunk itself, so the text is valid only while the chunk
  // is unchanged, and the caller must not free it.
  return reinterpret_cast<const char*>(value + 4);
}

base::StatusCode MakeUniqueElementName(PresentationDocument* document, void** chunkVariable) {
  if (document == nullptr || chunkVariable == nullptr || *chunkVariable == nullptr) return base::kInvalidArg;
  uint32_t flags = qdk::QueryTagParamDefault(*chunkVariable, qdk::kSideFlags, 0);
  // Bit 0 is tested first, so flags 3 give the foreground name. Without a lookup function the
  // built-in strings cover only the plain page name, and a page with either bit set ends with
  // kFail.
  uint32_t number = (flags & 1) != 0   ? kStringForegroundName
                    : (flags & 2) != 0 ? kStringBackgroundName
                                       : kStringPageName;
  char* pattern = GetAuthoringString(number);
  if (pattern == nullptr) return base::kFail;
  base::StatusCode result = base::kFail;
  for (uint32_t tries = 0; tries < kMaxNameTries; ++tries) {
    // With the built-in pattern and a counter of 0 the first try is "Seite #1"; if a page has that
    // name, "Seite #2" follows. The counter is not reset, so numbers go on rising across
    // documents.
    char* name = base::FormatStringAlloc(pattern, ++g_nameCounter);
    if (name == nullptr) break;
    bool taken = FindPageByName(document, name) >= 0;
    if (!taken) {
      void* text = qdk::MakeQdkText(name);
      result = text != nullptr
                   ? qdk::InsertTagParam(chunkVariable, qdk::kPropName, qdk::QdkValue(static_cast<const void*>(text)))
                   : base::kErrorOutOfMemory;
      base::OwnFreeMem(text);
    }
    base::OwnFreeMem(name);
    // Leaves the loop once a free name was found, even if setting it failed; another number would
    // not help then.
    if (!taken) break;
  }
  base::OwnFreeMem(pattern);
  return result == base::kSuccess ? base::kSuccess : base::kFail;
}

qdk::QdkObject* MoveTagParams(void** chunkVariable, const qdk::QdkObject* source, const uint32_t mask128[4],
                              uint32_t* addedMask) {
  if (chunkVariable == nullptr || *chunkVariable == nullptr || mask128 == nullptr) return nullptr;
  void* removed = nullptr;
  if (qdk::RemoveTagParams(chunkVariable, mask128, &removed) != base::kSuccess) return nullptr;
  // When the mask matched nothing there is no removed chunk, so an empty one with the same tag is
  // made. This way null stays reserved for failure.
  if (removed == nullptr && qdk::CreateQdkObject(qdk::QdkTagOf(*chunkVariable), &removed) != base::kSuccess)
    return nullptr;
  void* replaced = nullptr;
  if (addedMask != nullptr) std::memset(addedMask, 0, 4 * sizeof(uint32_t));
  // The masked properties are out before the new ones go in. A property in both the mask and
  // source therefore reaches the result through removed, and one that only source overwrites
  // through replaced.
  if (source != nullptr && qdk::InsertTagParams(chunkVariable, source, &replaced, addedMask) != base::kSuccess) {
    base::OwnFreeMem(removed);
    base::OwnFreeMem(replaced);
    return nullptr;
  }
  // One chunk with everything taken out or replaced.
  if (replaced != nullptr) {
    qdk::InsertTagParams(&removed, replaced, nullptr, nullptr);
    base::OwnFreeMem(replaced);
  }
  return removed;
}

int32_t ResizeDocElement(qdk::QdkObject* chunk, const ResizeRecord* record) {
  if (chunk == nullptr || record == nullptr) return 0;
  return qdk::ResizeElement(chunk, record->scaleX, record->scaleY, record->originX, record->originY, record->flags);
}

int32_t OffsetDocElement(qdk::QdkObject* chunk, int32_t dx, int32_t dy) { return qdk::OffsetElementRel(chunk, dx, dy); }

base::StatusCode AddDocumentEmbeddedFile(PresentationDocument* document, const char* name, const void* bytes,
                                         uint32_t size) {
  if (document == nullptr || name == nullptr || (bytes == nullptr && size != 0)) return base::kInvalidArg;
  void* entry = qdk::CreateEmptyDesc();
  void* text = qdk::MakeQdkText(name);
  void* data = qdk::MakeQdkData(bytes, size);
  // All three blocks are allocated first and tested together, so a single cleanup at the end
  // covers every failure. Slot 1 takes the name and slot 7 the bytes.
  bool ok =
      entry != nullptr && text != nullptr && data != nullptr &&
      qdk::InsertDescParam(&entry, 1, qdk::QdkValue(static_cast<const void*>(text)), qdk::kDescFont) ==
          base::kSuccess &&
      qdk::InsertDescParam(&entry, 7, qdk::QdkValue(static_cast<const void*>(data)), qdk::kDescFont) == base::kSuccess;
  if (ok && document->root.embeddedFiles == nullptr) {
    // A descriptor list starts with a word that holds the byte length of its entries, so an empty
    // list is four zero bytes. It is created only once the entry is complete.
    document->root.embeddedFiles = base::OwnAllocMem(4);
    ok = document->root.embeddedFiles != nullptr;
    if (ok) base::StoreLe32(document->root.embeddedFiles, 0);
  }
  if (ok) {
    uint32_t entrySize = static_cast<uint32_t>(base::OwnMemSize(entry));
    ok = base::IDMIndirect(&document->root.embeddedFiles, -1, entry, static_cast<int32_t>(entrySize)) == base::kSuccess;
    // The length word grows only after the entry was appended, so it matches the content at each
    // return. Entries of 40 and 30 bytes take it from 0 to 40 and then to 70.
    if (ok) base::StoreLe32(document->root.embeddedFiles, base::LoadLe32(document->root.embeddedFiles) + entrySize);
  }
  // The list holds the bytes of the entry, so the working blocks are freed on success as well.
  base::OwnFreeMem(entry);
  base::OwnFreeMem(text);
  base::OwnFreeMem(data);
  return ok ? base::kSuccess : base::kFail;
}

// The root entry itself is not freed, only reset at the end. It can then be filled again, and a
// DestroyDocument that follows RemoveDocumentObject of the root finds nothing left to free twice.
void FreeDocument(RootEntry* root) {
  if (root == nullptr) return;
  base::OwnFreeMem(root->chunk);
  for (int32_t p = 0, n = Count(root->pages, sizeof(PageEntry)); p < n; ++p) {
    PageEntry& page = static_cast<PageEntry*>(root->pages)[p];
    FreeElements(page.elements);
    base::OwnFreeMem(page.chunk);
  }
  base::OwnFreeMem(root->pages);
  base::OwnFreeMem(root->embeddedFiles);
  *root = RootEntry{};
}

}  // namespace packager
