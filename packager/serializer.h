// The document serialiser: turns a PresentationDocument into one qdk container in memory, the APPL
// chunk grown to hold every page chunk (property 15, each page with its element chunks in its
// property 12) and the page directory (property 16, descriptor 0x104 entries: 0 offset of the page
// chunk from the start of the APPL chunk, 1 name, 2 keywords, 3 search title, 4 flags, 5 chunk size,
// 6 element count), with property 24 (format level) and property 30 (embedded-file directory). This
// is exactly the layout engine/presentation.h reads.
//
// Page keys: a document whose APPL chunk asks for them (property 28, descriptor 0x108 with its keyed
// flag, property 2) is refused with E_NOTIMPL, because no page cipher is defined that a player could
// read; documents without property 28 are written plain, every page chunk byte for byte.
//
// The container is put together from pieces written back to back, the element chunks taken by
// reference from the document, so that nothing is copied more than once: SerializeDocumentPieces hands
// out those pieces (for a writer that writes them one after the other), SerializeDocument copies them
// into one block.
//
// Memory: the APPL chunk handed in is consumed; the container handed out belongs to the caller. The
// pieces point into blocks the SerializedContainer owns and into the document's element chunks, so
// they are valid while both live and the document is unchanged.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "packager/document.h"
#include "qdk/qdk.h"

namespace packager {

// callback(document, chunk, kind, element index, page index, user) -> a new chunk replacing the
// copy it was given (kind 1 the APPL chunk, 2 a page chunk, 3 an element chunk); the serialiser
// frees the copy. Null keeps the copy.
using SerializeTransform = qdk::QdkObject* (*)(PresentationDocument* document, qdk::QdkObject* chunk, int32_t kind,
                                               int32_t elementIndex, int32_t pageIndex, void* user);

// The container (the given chunk, grown and moved). A null document or a chunk that is not APPL
// comes back unchanged (status 0). On failure (out of memory: 14; page keys asked for: E_NOTIMPL;
// a damaged chunk: E_FAIL) the chunk is freed and the result is null. status is optional.
qdk::QdkObject* SerializeDocument(PresentationDocument* document, uint32_t formatLevel, qdk::QdkObject* applChunk,
                                  uint32_t sizeArgument1, uint32_t sizeArgument2, SerializeTransform transform,
                                  void* user, base::StatusCode* status = nullptr);

// The pieces of a serialised container, to be written back to back.
class SerializedContainer {
 public:
  SerializedContainer() = default;
  ~SerializedContainer();
  SerializedContainer(const SerializedContainer&) = delete;
  SerializedContainer& operator=(const SerializedContainer&) = delete;

  const std::vector<std::span<const uint8_t>>& Pieces() const { return pieces_; }
  uint64_t Size() const { return size_; }  // bytes of all pieces
  // The whole container in one new OwnMemBlock; null when out of memory or larger than a block.
  void* Flatten() const;

  // For the serialiser: a piece, and a block the container frees.
  void Append(const uint8_t* bytes, uint64_t count);
  void Keep(void* block);

 private:
  std::vector<std::span<const uint8_t>> pieces_;
  std::vector<void*> owned_;
  uint64_t size_ = 0;
};

// The kinds whose chunks go through the transform: bit 1 << kind (kDocRoot, kDocPage, kDocElement).
// Element chunks that do not are taken by reference, without a copy.
inline constexpr uint32_t kTransformAll = 1u << kDocRoot | 1u << kDocPage | 1u << kDocElement;

// The container as pieces: 0; E_INVALIDARG for a null document or container or a chunk that is not
// APPL; the failures of SerializeDocument. The APPL chunk is consumed in every case.
base::StatusCode SerializeDocumentPieces(PresentationDocument* document, uint32_t formatLevel,
                                         qdk::QdkObject* applChunk, SerializeTransform transform, void* user,
                                         SerializedContainer* out, uint32_t transformedKinds = kTransformAll);

}  // namespace packager
