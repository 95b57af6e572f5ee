// Fuzz target: the RTF reader on arbitrary bytes; an accepted document is written back, parsed again,
// copied into another document and split at a few places.
#include <cstddef>
#include <cstdint>

#include "base/memblock.h"
#include "render/rtf.h"

using namespace base;
using namespace render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const RtfContext context{nullptr, 0};
  RichTextDocument document{};
  const uint32_t status =
      ParseRtf(&context, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &document, nullptr);
  if (status == kRtfOk) {
    void* block = nullptr;
    if (WriteRtf(&document, &block) == kSuccess) {
      RichTextDocument again{};
      const int32_t length = OwnMemSize(block);
      ParseRtf(&context, static_cast<const char*>(block), static_cast<uint32_t>(length > 0 ? length - 1 : 0), &again,
               nullptr);
      MergeFontTable(&context, &again, &document);
      MergeColorTable(&again, &document);
      MergeParagraphs(&again, &document);
      FreeRichText(&again);
      OwnFreeMem(block);
    }
    const int32_t textSize = OwnMemSize(document.text);
    for (int32_t at = 1; textSize > 0 && at < textSize; at += 1 + textSize / 4) {
      SplitRunAt(&document, static_cast<uint32_t>(at));
    }
  }
  FreeRichText(&document);
  return 0;
}
