#include "packager/serializer.h"

#include <cstring>
#include <span>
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

// The container is put together from pieces written back to back, so that no chunk is copied more
// than once: each page chunk and the APPL chunk are built as a shell holding an empty list where
// their chunk list goes (the place, masks and size word of an insertion of the full list are the same
// but for its length), and the element chunks follow that list's length word by reference, straight
// from the document (or from their transformed copies).
struct Shell {
  Block chunk;
  uint32_t listValue = 0;   // offset of the list's length word; 0: the chunk is written as it is
  uint32_t listLength = 0;  // bytes of the chunks that go into the list
  std::vector<Block> transformed;
  std::vector<std::span<const uint8_t>> entries;
  uint64_t Bytes() const { return static_cast<uint64_t>(Size(chunk.p)) + listLength; }
};

// Puts an empty list at property `id` of the shell and notes its place.
base::StatusCode ReserveList(Shell* shell, uint32_t id) {
  Block list = EmptyList();
  if (list.p == nullptr) return base::kErrorOutOfMemory;
  base::StatusCode set = qdk::InsertTagParam(&shell->chunk.p, id, qdk::QdkValue(static_cast<const void*>(list.p)));
  if (set != base::kSuccess) return set;
  uint8_t* value = nullptr;
  if (qdk::QueryTagParam(shell->chunk.p, id, &value) != base::kSuccess || value == nullptr) return base::kFail;
  shell->listValue = static_cast<uint32_t>(value - static_cast<uint8_t*>(shell->chunk.p));
  return base::kSuccess;
}

// The shell with its list's length and the chunk's size word grown by the list's bytes, and the
// list's entries (what addEntries adds) behind the length word. The shell's own bytes are patched: it
// is read no more.
template <class AddEntries>
void AddShell(SerializedContainer* out, Shell* shell, AddEntries&& addEntries) {
  auto* bytes = static_cast<uint8_t*>(shell->chunk.p);
  uint32_t size = Size(bytes);
  if (shell->listValue != 0) {
    base::StoreLe32(bytes + 4, base::LoadLe32(bytes + 4) + shell->listLength);
    base::StoreLe32(bytes + shell->listValue, shell->listLength);
    out->Append(bytes, shell->listValue + 4);
    addEntries();
    out->Append(bytes + shell->listValue + 4, size - shell->listValue - 4);
  } else {
    out->Append(bytes, size);
  }
  out->Keep(shell->chunk.release());
  for (Block& block : shell->transformed) out->Keep(block.release());
}

void AddPage(SerializedContainer* out, Shell* page) {
  AddShell(out, page, [&] {
    for (std::span<const uint8_t> entry : page->entries) out->Append(entry.data(), entry.size());
  });
}

// The page chunk: a copy (transformed), with the document's element chunks as property 12.
base::StatusCode BuildPage(PresentationDocument* document, int32_t index, SerializeTransform transform,
                           SerializeTransform elementTransform, void* user, Shell* out, uint32_t* elementCount) {
  const PageEntry& page = static_cast<PageEntry*>(document->root.pages)[index];
  out->chunk = Transform(document, Block(base::CopyDataMem(page.chunk, 0, base::OwnMemSize(page.chunk))), kDocPage, 0,
                         index, transform, user);
  if (out->chunk.p == nullptr) return base::kErrorOutOfMemory;
  int32_t elements = GetPageElementCount(document, index);
  *elementCount = static_cast<uint32_t>(elements);
  if (elements <= 0) return base::kSuccess;
  for (int32_t e = 0; e < elements; ++e) {
    const ElementEntry& entry = static_cast<ElementEntry*>(page.elements)[e];
    const void* element = entry.chunk;
    if (elementTransform != nullptr) {
      out->transformed.push_back(Transform(document,
                                           Block(base::CopyDataMem(entry.chunk, 0, base::OwnMemSize(entry.chunk))),
                                           kDocElement, e, index, elementTransform, user));
      element = out->transformed.back().p;
      if (element == nullptr) return base::kErrorOutOfMemory;
    }
    uint32_t size = Size(element);
    if (static_cast<uint64_t>(out->listLength) + size > base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    out->entries.push_back({static_cast<const uint8_t*>(element), size});
    out->listLength += size;
  }
  return ReserveList(out, qdk::kSideObjects);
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

SerializedContainer::~SerializedContainer() {
  for (void* block : owned_) base::OwnFreeMem(block);
}

void SerializedContainer::Append(const uint8_t* bytes, uint64_t count) {
  if (count != 0) pieces_.push_back({bytes, static_cast<size_t>(count)});
  size_ += count;
}

void SerializedContainer::Keep(void* block) {
  if (block != nullptr) owned_.push_back(block);
}

void* SerializedContainer::Flatten() const {
  if (size_ > base::kMemBlockMaxSize) return nullptr;
  auto* out = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(size_)));
  if (out == nullptr) return nullptr;
  uint8_t* at = out;
  for (std::span<const uint8_t> piece : pieces_) {
    std::memcpy(at, piece.data(), piece.size());
    at += piece.size();
  }
  return out;
}

qdk::QdkObject* SerializeDocument(PresentationDocument* document, uint32_t formatLevel, qdk::QdkObject* applChunk,
                                  uint32_t sizeArgument1, uint32_t sizeArgument2, SerializeTransform transform,
                                  void* user, base::StatusCode* status) {
  (void)sizeArgument1;
  (void)sizeArgument2;
  if (status != nullptr) *status = base::kSuccess;
  if (document == nullptr || applChunk == nullptr || qdk::QdkTagOf(applChunk) != qdk::kTagAPPL) return applChunk;
  SerializedContainer container;
  base::StatusCode made =
      SerializeDocumentPieces(document, formatLevel, applChunk, transform, user, &container, kTransformAll);
  void* whole = made == base::kSuccess ? container.Flatten() : nullptr;
  if (made == base::kSuccess && whole == nullptr) made = base::kErrorOutOfMemory;
  if (status != nullptr) *status = made;
  return static_cast<qdk::QdkObject*>(whole);
}

base::StatusCode SerializeDocumentPieces(PresentationDocument* document, uint32_t formatLevel,
                                         qdk::QdkObject* applChunk, SerializeTransform transform, void* user,
                                         SerializedContainer* out, uint32_t transformedKinds) {
  auto only = [&](int32_t kind) { return (transformedKinds & (1u << kind)) != 0 ? transform : nullptr; };
  Block chunk(applChunk);
  if (document == nullptr || out == nullptr || qdk::QdkTagOf(applChunk) != qdk::kTagAPPL) return base::kInvalidArg;
  if (qdk::ValidateQdkObject(chunk.p, Size(chunk.p)) != base::kSuccess) return base::kFail;
  // 1. Page keys: there is no cipher a player could undo, so such documents are refused.
  if (AsksForPageKeys(chunk.p)) return base::kNotImpl;
  // Any earlier pages or directory in the given chunk are replaced, never doubled.
  qdk::RemoveTagParam(&chunk.p, qdk::kApplPages, nullptr);
  qdk::RemoveTagParam(&chunk.p, qdk::kApplPageDirectory, nullptr);
  // 2. Format level and embedded-file directory.
  if (qdk::InsertTagParam(&chunk.p, kApplFormatLevel, qdk::QdkValue(formatLevel)) != base::kSuccess)
    return base::kErrorOutOfMemory;
  Block files(document->root.embeddedFiles != nullptr
                  ? base::CopyDataMem(document->root.embeddedFiles, 0, base::OwnMemSize(document->root.embeddedFiles))
                  : EmptyList().release());
  if (files.p == nullptr || qdk::InsertTagParam(&chunk.p, qdk::kApplEmbeddedFiles,
                                                qdk::QdkValue(static_cast<const void*>(files.p))) != base::kSuccess) {
    return base::kErrorOutOfMemory;
  }
  // 3. The APPL chunk through the callback.
  chunk = Transform(document, std::move(chunk), kDocRoot, 0, 0, only(kDocRoot), user);
  if (chunk.p == nullptr || qdk::QdkTagOf(chunk.p) != qdk::kTagAPPL) return base::kFail;
  // Every page chunk first, so the directory stays true to what is written.
  int32_t pageCount = GetPageCount(document);
  if (pageCount == 0) {
    out->Append(static_cast<const uint8_t*>(chunk.p), Size(chunk.p));
    out->Keep(chunk.release());
    return base::kSuccess;
  }
  std::vector<Shell> pages(static_cast<size_t>(pageCount));
  std::vector<uint32_t> elementCounts(static_cast<size_t>(pageCount));
  Shell appl;
  appl.chunk = std::move(chunk);
  for (int32_t p = 0; p < pageCount; ++p) {
    base::StatusCode built =
        BuildPage(document, p, only(kDocPage), only(kDocElement), user, &pages[p], &elementCounts[p]);
    if (built != base::kSuccess) return built;
    // Enciphering with absent keys leaves the chunk unchanged.
    CryptDataMem(pages[p].chunk.p, nullptr, 0);
    uint64_t size = pages[p].Bytes();
    if (static_cast<uint64_t>(appl.listLength) + size > base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    appl.listLength += static_cast<uint32_t>(size);
  }
  base::StatusCode reserved = ReserveList(&appl, qdk::kApplPages);
  if (reserved != base::kSuccess) return reserved;
  uint32_t offset = appl.listValue + 4;
  // The directory, one entry per page.
  Block directory = EmptyList();
  if (directory.p == nullptr) return base::kErrorOutOfMemory;
  for (int32_t p = 0; p < pageCount; ++p) {
    const qdk::QdkObject* page = pages[p].chunk.p;
    uint32_t size = static_cast<uint32_t>(pages[p].Bytes());
    Block entry(qdk::CreateEmptyDesc());
    bool ok =
        entry.p != nullptr &&
        qdk::InsertDescParam(&entry.p, 0, qdk::QdkValue(offset), qdk::kDescPageEntry) == base::kSuccess &&
        CopyPageValue(&entry.p, 1, page, qdk::kPropName) && CopyPageValue(&entry.p, 2, page, kSideKeywords) &&
        CopyPageValue(&entry.p, 3, page, kSideSearchTitle) && CopyPageValue(&entry.p, 4, page, qdk::kSideFlags) &&
        qdk::InsertDescParam(&entry.p, 5, qdk::QdkValue(size), qdk::kDescPageEntry) == base::kSuccess &&
        qdk::InsertDescParam(&entry.p, 6, qdk::QdkValue(elementCounts[p]), qdk::kDescPageEntry) == base::kSuccess &&
        AppendToList(&directory, entry.p, Size(entry.p));
    if (!ok) return base::kErrorOutOfMemory;
    offset += size;
  }
  if (qdk::InsertTagParam(&appl.chunk.p, qdk::kApplPageDirectory,
                          qdk::QdkValue(static_cast<const void*>(directory.p))) != base::kSuccess) {
    return base::kErrorOutOfMemory;
  }
  // The directory lies behind the pages: their place did not move.
  uint8_t* pagesValue = qdk::QueryTagParamExists(appl.chunk.p, qdk::kApplPages);
  if (pagesValue == nullptr || pagesValue != static_cast<uint8_t*>(appl.chunk.p) + appl.listValue) return base::kFail;
  AddShell(out, &appl, [&] {
    for (Shell& page : pages) AddPage(out, &page);
  });
  return out->Size() > base::kMemBlockMaxSize ? base::kErrorOutOfMemory : base::kSuccess;
}

}  // namespace packager
