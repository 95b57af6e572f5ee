#include "packager/serializer.h"

#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "packager/container_services.h"

namespace packager {

namespace {

using qdk::ids::kApplFormatLevel;
using qdk::ids::kApplPassword;
using qdk::ids::kPasswordKeyed;          // descriptor 0x108: the keyed form (a flag)
constexpr uint32_t kPasswordSecond = 3;  // a second key, which descriptor 0x108 cannot hold
using qdk::ids::kSideKeywords;
using qdk::ids::kSideSearchTitle;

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
  ~Block() { base::OwnFreeMem(p); }
  void* release() {
    void* q = p;
    p = nullptr;
    return q;
  }
};

uint32_t Size(const void* block) { return static_cast<uint32_t>(base::OwnMemSize(block)); }

Block Transform(PresentationDocument* document, Block copy, int32_t kind, int32_t element, int32_t page,
                SerializeTransform transform, void* user) {
  if (transform == nullptr || copy.p == nullptr) return copy;
  qdk::QdkObject* replaced = transform(document, static_cast<qdk::QdkObject*>(copy.p), kind, element, page, user);
  if (replaced == nullptr || replaced == copy.p) return copy;
  return Block(replaced);
}

// An empty list value (length word 0) to append entries to.
Block EmptyList() {
  Block list(base::OwnAllocMem(4));
  if (list.p != nullptr) base::StoreLe32(list.p, 0);
  return list;
}

bool AppendToList(Block* list, const void* bytes, uint32_t size) {
  if (base::IDMIndirect(&list->p, -1, bytes, static_cast<int32_t>(size)) != base::kSuccess) return false;
  base::StoreLe32(list->p, base::LoadLe32(list->p) + size);
  return true;
}

// The page chunk: a copy (transformed), with the document's element chunks as property 12.
base::StatusCode BuildPage(PresentationDocument* document, int32_t index, SerializeTransform transform, void* user,
                           Block* out, uint32_t* elementCount) {
  const PageEntry& page = static_cast<PageEntry*>(document->root.pages)[index];
  Block chunk = Transform(document, Block(base::CopyDataMem(page.chunk, 0, base::OwnMemSize(page.chunk))), kDocPage, 0,
                          index, transform, user);
  if (chunk.p == nullptr) return base::kErrorOutOfMemory;
  int32_t elements = GetPageElementCount(document, index);
  *elementCount = static_cast<uint32_t>(elements);
  if (elements > 0) {
    Block list = EmptyList();
    if (list.p == nullptr) return base::kErrorOutOfMemory;
    for (int32_t e = 0; e < elements; ++e) {
      const ElementEntry& entry = static_cast<ElementEntry*>(page.elements)[e];
      Block element = Transform(document, Block(base::CopyDataMem(entry.chunk, 0, base::OwnMemSize(entry.chunk))),
                                kDocElement, e, index, transform, user);
      if (element.p == nullptr || !AppendToList(&list, element.p, Size(element.p))) return base::kErrorOutOfMemory;
    }
    base::StatusCode set =
        qdk::InsertTagParam(&chunk.p, qdk::kSideObjects, qdk::QdkValue(static_cast<const void*>(list.p)));
    if (set != base::kSuccess) return set;
  }
  *out = std::move(chunk);
  return base::kSuccess;
}

bool CopyPageValue(void** entry, uint32_t entryId, const qdk::QdkObject* page, uint32_t pageId) {
  const uint8_t* value = qdk::QueryTagParamExists(page, pageId);
  if (value == nullptr) return true;
  uint32_t type = qdk::GetSchemaParamType(entryId, qdk::FindDescSchema(qdk::kDescPageEntry));
  qdk::QdkValue v = type == qdk::kQdkTypeDword ? qdk::QdkValue(base::LoadLe32(value))
                                               : qdk::QdkValue(static_cast<const void*>(value));
  return qdk::InsertDescParam(entry, entryId, v, qdk::kDescPageEntry) == base::kSuccess;
}

bool AsksForPageKeys(const qdk::QdkObject* appl) {
  const uint8_t* password = qdk::QueryTagParamExists(appl, kApplPassword);
  if (password == nullptr) return false;
  return qdk::QueryDescParamExists(password, kPasswordKeyed, qdk::kDescPassword) != nullptr ||
         qdk::QueryDescParamExists(password, kPasswordSecond, qdk::kDescPassword) != nullptr;
}

}  // namespace

qdk::QdkObject* SerializeDocument(PresentationDocument* document, uint32_t formatLevel, qdk::QdkObject* applChunk,
                                  uint32_t sizeArgument1, uint32_t sizeArgument2, SerializeTransform transform,
                                  void* user, base::StatusCode* status) {
  (void)sizeArgument1;
  (void)sizeArgument2;
  if (status != nullptr) *status = base::kSuccess;
  if (document == nullptr || applChunk == nullptr || qdk::QdkTagOf(applChunk) != qdk::kTagAPPL) return applChunk;
  Block chunk(applChunk);
  auto fail = [&](base::StatusCode code) -> qdk::QdkObject* {
    if (status != nullptr) *status = code;
    return nullptr;
  };
  if (qdk::ValidateQdkObject(chunk.p, Size(chunk.p)) != base::kSuccess) return fail(base::kFail);
  // 1. Page keys: there is no cipher a player could undo, so such documents are refused.
  if (AsksForPageKeys(chunk.p)) return fail(base::kNotImpl);
  // Any earlier pages or directory in the given chunk are replaced, never doubled.
  qdk::RemoveTagParam(&chunk.p, qdk::kApplPages, nullptr);
  qdk::RemoveTagParam(&chunk.p, qdk::kApplPageDirectory, nullptr);
  // 2. Format level and embedded-file directory.
  if (qdk::InsertTagParam(&chunk.p, kApplFormatLevel, qdk::QdkValue(formatLevel)) != base::kSuccess)
    return fail(base::kErrorOutOfMemory);
  Block files(document->root.embeddedFiles != nullptr
                  ? base::CopyDataMem(document->root.embeddedFiles, 0, base::OwnMemSize(document->root.embeddedFiles))
                  : EmptyList().release());
  if (files.p == nullptr || qdk::InsertTagParam(&chunk.p, qdk::kApplEmbeddedFiles,
                                                qdk::QdkValue(static_cast<const void*>(files.p))) != base::kSuccess) {
    return fail(base::kErrorOutOfMemory);
  }
  // 3. The APPL chunk through the callback.
  chunk = Transform(document, std::move(chunk), kDocRoot, 0, 0, transform, user);
  if (chunk.p == nullptr || qdk::QdkTagOf(chunk.p) != qdk::kTagAPPL) return fail(base::kFail);
  // Every page chunk first, so the directory stays true to what is written.
  int32_t pageCount = GetPageCount(document);
  if (pageCount == 0) return static_cast<qdk::QdkObject*>(chunk.release());
  std::vector<Block> pages(static_cast<size_t>(pageCount));
  std::vector<uint32_t> elementCounts(static_cast<size_t>(pageCount));
  Block list = EmptyList();
  if (list.p == nullptr) return fail(base::kErrorOutOfMemory);
  for (int32_t p = 0; p < pageCount; ++p) {
    base::StatusCode built = BuildPage(document, p, transform, user, &pages[p], &elementCounts[p]);
    if (built != base::kSuccess) return fail(built);
    // Enciphering with absent keys leaves the chunk unchanged.
    CryptDataMem(pages[p].p, nullptr, 0);
    if (!AppendToList(&list, pages[p].p, Size(pages[p].p))) return fail(base::kErrorOutOfMemory);
  }
  if (qdk::InsertTagParam(&chunk.p, qdk::kApplPages, qdk::QdkValue(static_cast<const void*>(list.p))) !=
      base::kSuccess) {
    return fail(base::kErrorOutOfMemory);
  }
  list = Block();
  uint8_t* pagesValue = nullptr;
  if (qdk::QueryTagParam(chunk.p, qdk::kApplPages, &pagesValue) != base::kSuccess || pagesValue == nullptr)
    return fail(base::kFail);
  uint32_t offset = static_cast<uint32_t>(pagesValue - static_cast<uint8_t*>(chunk.p)) + 4;
  // The directory, one entry per page.
  Block directory = EmptyList();
  if (directory.p == nullptr) return fail(base::kErrorOutOfMemory);
  for (int32_t p = 0; p < pageCount; ++p) {
    const qdk::QdkObject* page = pages[p].p;
    uint32_t size = Size(page);
    Block entry(qdk::CreateEmptyDesc());
    bool ok =
        entry.p != nullptr &&
        qdk::InsertDescParam(&entry.p, 0, qdk::QdkValue(offset), qdk::kDescPageEntry) == base::kSuccess &&
        CopyPageValue(&entry.p, 1, page, qdk::kPropName) && CopyPageValue(&entry.p, 2, page, kSideKeywords) &&
        CopyPageValue(&entry.p, 3, page, kSideSearchTitle) && CopyPageValue(&entry.p, 4, page, qdk::kSideFlags) &&
        qdk::InsertDescParam(&entry.p, 5, qdk::QdkValue(size), qdk::kDescPageEntry) == base::kSuccess &&
        qdk::InsertDescParam(&entry.p, 6, qdk::QdkValue(elementCounts[p]), qdk::kDescPageEntry) == base::kSuccess &&
        AppendToList(&directory, entry.p, Size(entry.p));
    if (!ok) return fail(base::kErrorOutOfMemory);
    offset += size;
  }
  if (qdk::InsertTagParam(&chunk.p, qdk::kApplPageDirectory, qdk::QdkValue(static_cast<const void*>(directory.p))) !=
      base::kSuccess) {
    return fail(base::kErrorOutOfMemory);
  }
  return static_cast<qdk::QdkObject*>(chunk.release());
}

}  // namespace packager
