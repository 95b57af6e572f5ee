#include "packager/serializer.h"

#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "packager/container_services.h"

namespace {

constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kApplFormatLevel = 24;
constexpr uint32_t kApplPassword = 28;
constexpr uint32_t kPasswordKeyed = 2;    // descriptor 0x108: the keyed form (a flag)
constexpr uint32_t kPasswordSecond = 3;   // a second key, which descriptor 0x108 cannot hold
constexpr uint32_t kSideSearchTitle = 21;
constexpr uint32_t kSideKeywords = 22;

// An owned block that frees itself.
struct Block {
  void* p = nullptr;
  Block() = default;
  explicit Block(void* q) : p(q) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  Block(Block&& o) noexcept : p(o.p) { o.p = nullptr; }
  Block& operator=(Block&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Block() { OwnFreeMem(p); }
  void* release() {
    void* q = p;
    p = nullptr;
    return q;
  }
};

uint32_t Size(const void* block) { return static_cast<uint32_t>(OwnMemSize(block)); }

Block Transform(PresentationDocument* document, Block copy, int32_t kind, int32_t element, int32_t page,
                SerializeTransform transform, void* user) {
  if (transform == nullptr || copy.p == nullptr) return copy;
  QdkObject* replaced = transform(document, static_cast<QdkObject*>(copy.p), kind, element, page, user);
  if (replaced == nullptr || replaced == copy.p) return copy;
  return Block(replaced);
}

// An empty list value (length word 0) to append entries to.
Block EmptyList() {
  Block list(OwnAllocMem(4));
  if (list.p != nullptr) StoreLe32(list.p, 0);
  return list;
}

bool AppendToList(Block* list, const void* bytes, uint32_t size) {
  if (IDMIndirect(&list->p, -1, bytes, static_cast<int32_t>(size)) != S_SUCCESS) return false;
  StoreLe32(list->p, LoadLe32(list->p) + size);
  return true;
}

// The page chunk: a copy (transformed), with the document's element chunks as property 12.
StatusCode BuildPage(PresentationDocument* document, int32_t index, SerializeTransform transform, void* user,
                     Block* out, uint32_t* elementCount) {
  const PageEntry& page = static_cast<PageEntry*>(document->root.pages)[index];
  Block chunk = Transform(document, Block(CopyDataMem(page.chunk, 0, OwnMemSize(page.chunk))), kDocPage, 0, index,
                          transform, user);
  if (chunk.p == nullptr) return kOutOfMemory;
  int32_t elements = GetPageElementCount(document, index);
  *elementCount = static_cast<uint32_t>(elements);
  if (elements > 0) {
    Block list = EmptyList();
    if (list.p == nullptr) return kOutOfMemory;
    for (int32_t e = 0; e < elements; ++e) {
      const ElementEntry& entry = static_cast<ElementEntry*>(page.elements)[e];
      Block element = Transform(document, Block(CopyDataMem(entry.chunk, 0, OwnMemSize(entry.chunk))), kDocElement, e,
                                index, transform, user);
      if (element.p == nullptr || !AppendToList(&list, element.p, Size(element.p))) return kOutOfMemory;
    }
    StatusCode set = InsertTagParam(&chunk.p, kSideObjects, QdkValue(static_cast<const void*>(list.p)));
    if (set != S_SUCCESS) return set;
  }
  *out = std::move(chunk);
  return S_SUCCESS;
}

bool CopyPageValue(void** entry, uint32_t entryId, const QdkObject* page, uint32_t pageId) {
  const uint8_t* value = QueryTagParamExists(page, pageId);
  if (value == nullptr) return true;
  uint32_t type = GetSchemaParamType(entryId, FindDescSchema(kDescPageEntry));
  QdkValue v = type == kQdkTypeDword ? QdkValue(LoadLe32(value)) : QdkValue(static_cast<const void*>(value));
  return InsertDescParam(entry, entryId, v, kDescPageEntry) == S_SUCCESS;
}

bool AsksForPageKeys(const QdkObject* appl) {
  const uint8_t* password = QueryTagParamExists(appl, kApplPassword);
  if (password == nullptr) return false;
  return QueryDescParamExists(password, kPasswordKeyed, kDescPassword) != nullptr ||
         QueryDescParamExists(password, kPasswordSecond, kDescPassword) != nullptr;
}

}  // namespace

QdkObject* SerializeDocument(PresentationDocument* document, uint32_t formatLevel, QdkObject* applChunk,
                             uint32_t sizeArgument1, uint32_t sizeArgument2, SerializeTransform transform, void* user,
                             StatusCode* status) {
  (void)sizeArgument1;
  (void)sizeArgument2;
  if (status != nullptr) *status = S_SUCCESS;
  if (document == nullptr || applChunk == nullptr || QdkTagOf(applChunk) != kTagAPPL) return applChunk;
  Block chunk(applChunk);
  auto fail = [&](StatusCode code) -> QdkObject* {
    if (status != nullptr) *status = code;
    return nullptr;
  };
  if (ValidateQdkObject(chunk.p, Size(chunk.p)) != S_SUCCESS) return fail(kE_FAIL);
  // 1. Page keys: there is no cipher a player could undo, so such documents are refused.
  if (AsksForPageKeys(chunk.p)) return fail(kE_NOTIMPL);
  // Any earlier pages or directory in the given chunk are replaced, never doubled.
  RemoveTagParam(&chunk.p, kApplPages, nullptr);
  RemoveTagParam(&chunk.p, kApplPageDirectory, nullptr);
  // 2. Format level and embedded-file directory.
  if (InsertTagParam(&chunk.p, kApplFormatLevel, QdkValue(formatLevel)) != S_SUCCESS) return fail(kOutOfMemory);
  Block files(document->root.embeddedFiles != nullptr ? CopyDataMem(document->root.embeddedFiles, 0,
                                                                    OwnMemSize(document->root.embeddedFiles))
                                                      : EmptyList().release());
  if (files.p == nullptr ||
      InsertTagParam(&chunk.p, kApplEmbeddedFiles, QdkValue(static_cast<const void*>(files.p))) != S_SUCCESS) {
    return fail(kOutOfMemory);
  }
  // 3. The APPL chunk through the callback.
  chunk = Transform(document, std::move(chunk), kDocRoot, 0, 0, transform, user);
  if (chunk.p == nullptr || QdkTagOf(chunk.p) != kTagAPPL) return fail(kE_FAIL);
  // Every page chunk first, so the directory stays true to what is written.
  int32_t pageCount = GetPageCount(document);
  if (pageCount == 0) return static_cast<QdkObject*>(chunk.release());
  std::vector<Block> pages(static_cast<size_t>(pageCount));
  std::vector<uint32_t> elementCounts(static_cast<size_t>(pageCount));
  Block list = EmptyList();
  if (list.p == nullptr) return fail(kOutOfMemory);
  for (int32_t p = 0; p < pageCount; ++p) {
    StatusCode built = BuildPage(document, p, transform, user, &pages[p], &elementCounts[p]);
    if (built != S_SUCCESS) return fail(built);
    // Enciphering with absent keys leaves the chunk unchanged.
    CryptDataMem(pages[p].p, nullptr, 0);
    if (!AppendToList(&list, pages[p].p, Size(pages[p].p))) return fail(kOutOfMemory);
  }
  if (InsertTagParam(&chunk.p, kApplPages, QdkValue(static_cast<const void*>(list.p))) != S_SUCCESS) {
    return fail(kOutOfMemory);
  }
  list = Block();
  uint8_t* pagesValue = nullptr;
  if (QueryTagParam(chunk.p, kApplPages, &pagesValue) != S_SUCCESS || pagesValue == nullptr) return fail(kE_FAIL);
  uint32_t offset = static_cast<uint32_t>(pagesValue - static_cast<uint8_t*>(chunk.p)) + 4;
  // The directory, one entry per page.
  Block directory = EmptyList();
  if (directory.p == nullptr) return fail(kOutOfMemory);
  for (int32_t p = 0; p < pageCount; ++p) {
    const QdkObject* page = pages[p].p;
    uint32_t size = Size(page);
    Block entry(CreateEmptyDesc());
    bool ok = entry.p != nullptr && InsertDescParam(&entry.p, 0, QdkValue(offset), kDescPageEntry) == S_SUCCESS &&
              CopyPageValue(&entry.p, 1, page, kPropName) && CopyPageValue(&entry.p, 2, page, kSideKeywords) &&
              CopyPageValue(&entry.p, 3, page, kSideSearchTitle) && CopyPageValue(&entry.p, 4, page, kSideFlags) &&
              InsertDescParam(&entry.p, 5, QdkValue(size), kDescPageEntry) == S_SUCCESS &&
              InsertDescParam(&entry.p, 6, QdkValue(elementCounts[p]), kDescPageEntry) == S_SUCCESS &&
              AppendToList(&directory, entry.p, Size(entry.p));
    if (!ok) return fail(kOutOfMemory);
    offset += size;
  }
  if (InsertTagParam(&chunk.p, kApplPageDirectory, QdkValue(static_cast<const void*>(directory.p))) != S_SUCCESS) {
    return fail(kOutOfMemory);
  }
  return static_cast<QdkObject*>(chunk.release());
}
