// The demo presentation: two pages, each with a coloured button (UNIV) that has a script and a
// tooltip, and a title (TEXT) with a font; the page directory points at the page chunks.
#include <cstring>
#include <string>
#include <vector>

#include "qdk/qdk.h"
#include "tools/qdkdump/qdk_dump.h"

namespace {

constexpr int32_t kOne = 0x10000;  // 1.0 as a 16.16 fraction

// Owns one block for the length of a scope.
struct Owned {
  void* block = nullptr;
  Owned() = default;
  explicit Owned(void* b) : block(b) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { OwnFreeMem(block); }
  void* Release() {
    void* b = block;
    block = nullptr;
    return b;
  }
};

bool SetText(void** record, uint32_t id, const char* text, uint32_t descType = 0) {
  Owned data(MakeQdkText(text));
  if (data.block == nullptr) return false;
  if (descType != 0) return InsertDescParam(record, id, data.block, descType) == S_SUCCESS;
  return InsertTagParam(record, id, data.block) == S_SUCCESS;
}

// A descriptor with one text at `slot`, set as property `id` of the chunk.
bool SetTextDesc(void** chunk, uint32_t id, uint32_t descType, uint32_t slot, const char* text) {
  Owned desc(CreateEmptyDesc());
  if (desc.block == nullptr || !SetText(&desc.block, slot, text, descType)) return false;
  return InsertTagParam(chunk, id, desc.block) == S_SUCCESS;
}

bool SetGeometry(void** chunk, double left, double top, double width, double height) {
  return InsertTagParam(chunk, kPropLeft, static_cast<int32_t>(left * kOne)) == S_SUCCESS &&
         InsertTagParam(chunk, kPropTop, static_cast<int32_t>(top * kOne)) == S_SUCCESS &&
         InsertTagParam(chunk, kPropWidth, static_cast<int32_t>(width * kOne)) == S_SUCCESS &&
         InsertTagParam(chunk, kPropHeight, static_cast<int32_t>(height * kOne)) == S_SUCCESS;
}

void* MakeButton(const char* name, const char* script, const char* tooltip, uint32_t colour) {
  Owned chunk;
  if (CreateQdkObject(kTagUNIV, &chunk.block) != S_SUCCESS) return nullptr;
  bool ok = SetGeometry(&chunk.block, 0.375, 0.75, 0.25, 0.125) &&
            InsertTagParam(&chunk.block, kPropBackColor, colour) == S_SUCCESS &&
            SetText(&chunk.block, kPropName, name) &&
            SetTextDesc(&chunk.block, kPropScripts, kDescEvents, 2 /* onLeftDown */, script) &&
            SetTextDesc(&chunk.block, kPropTooltips, kDescTexts, 0, tooltip);
  return ok ? chunk.Release() : nullptr;
}

void* MakeTitle(const char* text) {
  Owned chunk;
  if (CreateQdkObject(kTagTEXT, &chunk.block) != S_SUCCESS) return nullptr;
  Owned font(CreateEmptyDesc());
  Owned types(CreateEmptyDesc());
  bool ok = font.block != nullptr && types.block != nullptr &&
            InsertDescParam(&font.block, 0, 24, kDescFont) == S_SUCCESS &&
            SetText(&font.block, 1, "Arial", kDescFont) &&
            InsertDescParam(&types.block, 0, 0x300, kDescTextTypes) == S_SUCCESS &&
            SetGeometry(&chunk.block, 0.125, 0.125, 0.75, 0.25) && SetText(&chunk.block, kPropName, "Title") &&
            InsertTagParam(&chunk.block, 11, 0x00FFFFFF) == S_SUCCESS &&
            InsertTagParam(&chunk.block, 12, font.block) == S_SUCCESS &&
            SetTextDesc(&chunk.block, 22, kDescTexts, 0, text) &&
            InsertTagParam(&chunk.block, 23, types.block) == S_SUCCESS;
  return ok ? chunk.Release() : nullptr;
}

// A chunk list (length word, chunks back to back) of the given chunks.
void* MakeChunkList(const std::vector<void*>& chunks) {
  void* list = MakeQdkData(nullptr, 0);
  for (void* chunk : chunks) {
    if (list == nullptr || IDMIndirect(&list, -1, chunk, OwnMemSize(chunk)) != 0) {
      OwnFreeMem(list);
      return nullptr;
    }
  }
  StoreLe32(list, static_cast<uint32_t>(OwnMemSize(list)) - 4);
  return list;
}

struct PagePlan {
  const char* name;
  const char* title;
  const char* script;
  const char* tooltip;
  uint32_t colour;
};

void* MakePage(const PagePlan& plan) {
  Owned page;
  if (CreateQdkObject(kTagSIDE, &page.block) != S_SUCCESS) return nullptr;
  Owned title(MakeTitle(plan.title));
  Owned button(MakeButton("Button", plan.script, plan.tooltip, plan.colour));
  if (title.block == nullptr || button.block == nullptr) return nullptr;
  Owned objects(MakeChunkList({title.block, button.block}));
  bool ok = objects.block != nullptr && SetText(&page.block, kPropName, plan.name) &&
            SetTextDesc(&page.block, kPropScripts, kDescEvents, 13 /* onKeyDown */, plan.script) &&
            InsertTagParam(&page.block, kSideObjects, objects.block) == S_SUCCESS &&
            InsertTagParam(&page.block, kSideFlags, 0) == S_SUCCESS;
  return ok ? page.Release() : nullptr;
}

}  // namespace

StatusCode BuildDemoPresentation(void** presentation) {
  if (presentation == nullptr) return kE_INVALIDARG;
  *presentation = nullptr;
  const PagePlan plans[] = {
      {"Start", "Willkommen bei Sandrel", "ShowNextPage", "Weiter", 0x00336699},
      {"Info", "Zweite Seite", "ShowPreviousPage", "Zur\xFC" "ck", 0x00993333},
  };
  Owned appl;
  if (CreateQdkObject(kTagAPPL, &appl.block) != S_SUCCESS) return kE_FAIL;
  bool ok = SetText(&appl.block, 6, "Sandrel demo") && InsertTagParam(&appl.block, 9, 640) == S_SUCCESS &&
            InsertTagParam(&appl.block, 10, 480) == S_SUCCESS && InsertTagParam(&appl.block, 11, 4) == S_SUCCESS &&
            SetText(&appl.block, 14, "Start") && InsertTagParam(&appl.block, 24, 2) == S_SUCCESS;
  if (!ok) return kE_FAIL;

  // Property 15: the page chunks. Later properties (16, 24) come behind it, so its place stays put.
  std::vector<Owned> pages(sizeof plans / sizeof plans[0]);
  std::vector<void*> chunks;
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].block = MakePage(plans[i]);
    if (pages[i].block == nullptr) return kE_FAIL;
    chunks.push_back(pages[i].block);
  }
  Owned list(MakeChunkList(chunks));
  if (list.block == nullptr || InsertTagParam(&appl.block, kApplPages, list.block) != S_SUCCESS) return kE_FAIL;
  uint8_t* pagesValue = nullptr;
  if (QueryTagParam(appl.block, kApplPages, &pagesValue) != S_SUCCESS) return kE_FAIL;
  auto offset = static_cast<uint32_t>(pagesValue - static_cast<uint8_t*>(appl.block)) + 4;

  // Property 16: one directory entry per page with the page chunk's offset from the file start.
  Owned directory(MakeQdkData(nullptr, 0));
  for (size_t i = 0; i < pages.size(); ++i) {
    Owned entry(CreateEmptyDesc());
    uint32_t size = QdkSizeOf(pages[i].block);
    ok = entry.block != nullptr && InsertDescParam(&entry.block, 0, offset, kDescPageEntry) == S_SUCCESS &&
         SetText(&entry.block, 1, plans[i].name, kDescPageEntry) &&
         InsertDescParam(&entry.block, 4, 0, kDescPageEntry) == S_SUCCESS &&
         InsertDescParam(&entry.block, 5, size, kDescPageEntry) == S_SUCCESS &&
         InsertDescParam(&entry.block, 6, 2, kDescPageEntry) == S_SUCCESS && directory.block != nullptr &&
         IDMIndirect(&directory.block, -1, entry.block, OwnMemSize(entry.block)) == 0;
    if (!ok) return kE_FAIL;
    offset += size;
  }
  StoreLe32(directory.block, static_cast<uint32_t>(OwnMemSize(directory.block)) - 4);
  if (InsertTagParam(&appl.block, kApplPageDirectory, directory.block) != S_SUCCESS) return kE_FAIL;
  if (ValidateQdkObject(appl.block, static_cast<uint32_t>(OwnMemSize(appl.block))) != S_SUCCESS) return kE_FAIL;
  *presentation = appl.Release();
  return S_SUCCESS;
}
