// The element classes' operations over any chunk bytes: the first byte chooses the class, the rest is
// the chunk, handed over as the document holds it (an own-memory block of exactly those bytes). Every
// reading operation runs; each medium that is reported is stored back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/memblock.h"
#include "packager/element_classes.h"

using namespace packager;

namespace {

struct Stored {
  ElementEntry* entry;
  size_t touched = 0;
};

int32_t Face(const char* face, void* user) {
  static_cast<Stored*>(user)->touched += std::strlen(face);
  return 1;
}

int32_t Medium(const void*, const char* name, uint32_t length, uint32_t category, void* user, uint32_t propertyId,
               uint32_t index) {
  auto* stored = static_cast<Stored*>(user);
  stored->touched += length + category + std::strlen(name);
  // Stored back into a copy, so the walk over the entry's own chunk goes on undisturbed.
  void* copy = base::CopyDataMem(stored->entry->chunk, 0, base::OwnMemSize(stored->entry->chunk));
  ElementEntry other{stored->entry->elementClass, copy, 0};
  const ObjectOperations& ops = *ClassRecordOfEntry(&other)->objectOperations;
  ops.setElementMedia(&other, 0, &other.chunk, "ersetzt\\name.dat", propertyId, index);
  base::OwnFreeMem(other.chunk);
  return 1;
}

int32_t Host(uint32_t, void*, void*, void*) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const ElementClassRecord& record = kElementClassRecords[data[0] % kElementClassCount];
  void* chunk = base::OwnAllocMem(static_cast<uint32_t>(size - 1));
  if (chunk == nullptr) return 0;
  if (size > 1) std::memcpy(chunk, data + 1, size - 1);
  // An entry whose class is the one chosen: the document's class of that record.
  ElementClass cls{0, nullptr, nullptr, &record};
  ElementEntry entry{&cls, chunk, 0};
  SetElementHostHook(Host);
  const ObjectOperations& ops = *record.objectOperations;
  Stored stored{&entry};
  char name[kElementTextSize];
  ops.getElementName(&entry, name, 0);
  int32_t image = 0;
  ops.getElementIcon(&entry, 3, &image);
  SearchHit hit{};
  void* hits = nullptr;
  for (const char* pattern : {"e", "ab", "\\"}) ops.searchElement(&entry, nullptr, &hits, &hit, pattern, 0xFFFFFFFFu);
  ops.searchElement(&entry, nullptr, &hits, &hit, "e", 0x00FFFFFFu);
  base::OwnFreeMem(hits);
  ops.processLanguageTexts(&entry, nullptr, 0xFFFFFFFFu);
  ops.enumElementFonts(&entry, 0, Face, &stored);
  const void* bytes = nullptr;
  uint32_t length = 0, type = 0;
  if (ops.getElementData(&entry, nullptr, &bytes, &length, &type) == base::kSuccess && bytes != nullptr) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; i += 97) stored.touched += first[i];
    if (length > 0) stored.touched += first[length - 1];
  }
  ops.enumElementMedia(&entry, Medium, &stored);
  TextFormat format;
  ops.getTextFormat(&entry, nullptr, &format, 0);
  ops.setElementMedia(&entry, 0, &entry.chunk, "neu.jpg", 22, 0);
  ops.setElementMedia(&entry, 0, &entry.chunk, "neu.pdf", 7, 0);
  base::OwnFreeMem(entry.chunk);
  SetElementHostHook(nullptr);
  return stored.touched == SIZE_MAX ? 1 : 0;
}
