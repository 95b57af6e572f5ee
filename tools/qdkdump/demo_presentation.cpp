// The demo presentation: two pages, each with a coloured button (UNIV) that has a script and a
// tooltip, and a title (TEXT) with a font; the page directory points at the page chunks.
#include <cstring>
#include <string>
#include <vector>

#include "qdk/qdk.h"
#include "tools/qdkdump/qdk_dump.h"

namespace tools {

namespace {

constexpr int32_t kOne = 0x10000;  // 1.0 as a 16.16 fraction

// Owns one block for the length of a scope.
struct Owned {
  // Null when nothing is owned; the builders below pass &block to the qdk calls, so those work
  // directly on the owned pointer.
  void* block = nullptr;
  Owned() = default;
  explicit Owned(void* b) : block(b) {}
  // With a copy, two owners would free the same block.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { base::OwnFreeMem(block); }
  // Gives the block to the caller and clears the member, so the destructor has nothing left to
  // free. The builders call it once every step has succeeded; on an earlier return the half-built
  // chunk is freed instead.
  void* Release() {
    void* b = block;
    block = nullptr;
    return b;
  }
};

// With descType 0, `record` is a chunk and `id` one of its properties; otherwise `record` is a
// descriptor of that type and `id` is a slot in it. The temporary text block is freed on return in
// both cases.
bool SetText(void** record, uint32_t id, const char* text, uint32_t descType = 0) {
  Owned data(qdk::MakeQdkText(text));
  if (data.block == nullptr) return false;
  if (descType != 0) return qdk::InsertDescParam(record, id, data.block, descType) == base::kSuccess;
  return qdk::InsertTagParam(record, id, data.block) == base::kSuccess;
}

// A descriptor with one text at `slot`, set as property `id` of the chunk.
bool SetTextDesc(void** chunk, uint32_t id, uint32_t descType, uint32_t slot, const char* text) {
  // The descriptor gets its text first and goes into the chunk afterwards, so the chunk receives
  // it filled.
  Owned desc(qdk::CreateEmptyDesc());
  if (desc.block == nullptr || !SetText(&desc.block, slot, text, descType)) return false;
  return qdk::InsertTagParam(chunk, id, desc.block) == base::kSuccess;
}

// Each value is scaled by kOne and cut to an integer: 0.375 becomes 24576 (0x6000). The eighths
// used here convert exactly. The chain stops at the first failure and leaves the earlier
// properties set, so callers drop the chunk when this returns false.
bool SetGeometry(void** chunk, double left, double top, double width, double height) {
  return qdk::InsertTagParam(chunk, qdk::kPropLeft, static_cast<int32_t>(left * kOne)) == base::kSuccess &&
         qdk::InsertTagParam(chunk, qdk::kPropTop, static_cast<int32_t>(top * kOne)) == base::kSuccess &&
         qdk::InsertTagParam(chunk, qdk::kPropWidth, static_cast<int32_t>(width * kOne)) == base::kSuccess &&
         qdk::InsertTagParam(chunk, qdk::kPropHeight, static_cast<int32_t>(height * kOne)) == base::kSuccess;
}

void* MakeButton(const char* name, const char* script, const char* tooltip, uint32_t colour) {
  Owned chunk;
  if (qdk::CreateQdkObject(qdk::kTagUNIV, &chunk.block) != base::kSuccess) return nullptr;
  bool ok = SetGeometry(&chunk.block, 0.375, 0.75, 0.25, 0.125) &&
            qdk::InsertTagParam(&chunk.block, qdk::kPropBackColor, colour) == base::kSuccess &&
            SetText(&chunk.block, qdk::kPropName, name) &&
            SetTextDesc(&chunk.block, qdk::kPropScripts, qdk::kDescEvents, 2 /* onLeftDown */, script) &&
            SetTextDesc(&chunk.block, qdk::kPropTooltips, qdk::kDescTexts, 0, tooltip);
  return ok ? chunk.Release() : nullptr;
}

void* MakeTitle(const char* text) {
  Owned chunk;
  if (qdk::CreateQdkObject(qdk::kTagTEXT, &chunk.block) != base::kSuccess) return nullptr;
  // The font and text type descriptors are filled before they are set as properties 12 and 23.
  // Both temporary blocks are freed when this method returns, while the finished chunk lives on.
  Owned font(qdk::CreateEmptyDesc());
  Owned types(qdk::CreateEmptyDesc());
  bool ok = font.block != nullptr && types.block != nullptr &&
            qdk::InsertDescParam(&font.block, 0, 24, qdk::kDescFont) == base::kSuccess &&
            SetText(&font.block, 1, "Arial", qdk::kDescFont) &&
            qdk::InsertDescParam(&types.block, 0, 0x300, qdk::kDescTextTypes) == base::kSuccess &&
            SetGeometry(&chunk.block, 0.125, 0.125, 0.75, 0.25) && SetText(&chunk.block, qdk::kPropName, "Title") &&
            qdk::InsertTagParam(&chunk.block, 11, 0x00FFFFFF) == base::kSuccess &&
            qdk::InsertTagParam(&chunk.block, 12, font.block) == base::kSuccess &&
            SetTextDesc(&chunk.block, 22, qdk::kDescTexts, 0, text) &&
            qdk::InsertTagParam(&chunk.block, 23, types.block) == base::kSuccess;
  return ok ? chunk.Release() : nullptr;
}

// A chunk list (length word, chunks back to back) of the given chunks.
void* MakeChunkList(const std::vector<void*>& chunks) {
  void* list = qdk::MakeQdkData(nullptr, 0);
  for (void* chunk : chunks) {
    // Position -1 appends the chunk's whole block behind what the list already holds. The chunks
    // remain the caller's; on failure only the list is freed.
    if (list == nullptr || base::IDMIndirect(&list, -1, chunk, base::OwnMemSize(chunk)) != 0) {
      base::OwnFreeMem(list);
      return nullptr;
    }
  }
  // The length word leaves out its own 4 bytes and is written last, because each append changes
  // the size. Chunks of 100 and 60 bytes make a block of 164 bytes with length word 160.
  base::StoreLe32(list, static_cast<uint32_t>(base::OwnMemSize(list)) - 4);
  return list;
}

// What differs between the pages. `script` serves twice, as the button's onLeftDown script and as
// the page's onKeyDown script; `name` goes into both the page chunk and its directory entry.
struct PagePlan {
  const char* name;
  const char* title;
  const char* script;
  const char* tooltip;
  uint32_t colour;
};

void* MakePage(const PagePlan& plan) {
  Owned page;
  if (qdk::CreateQdkObject(qdk::kTagSIDE, &page.block) != base::kSuccess) return nullptr;
  Owned title(MakeTitle(plan.title));
  Owned button(MakeButton("Button", plan.script, plan.tooltip, plan.colour));
  if (title.block == nullptr || button.block == nullptr) return nullptr;
  // The title comes first in the object list, then the button. Both chunks are still owned here
  // and are freed on return, whether or not the page succeeds.
  Owned objects(MakeChunkList({title.block, button.block}));
  bool ok = objects.block != nullptr && SetText(&page.block, qdk::kPropName, plan.name) &&
            SetTextDesc(&page.block, qdk::kPropScripts, qdk::kDescEvents, 13 /* onKeyDown */, plan.script) &&
            qdk::InsertTagParam(&page.block, qdk::kSideObjects, objects.block) == base::kSuccess &&
            qdk::InsertTagParam(&page.block, qdk::kSideFlags, 0) == base::kSuccess;
  return ok ? page.Release() : nullptr;
}

}  // namespace

// On success the caller owns *presentation and frees it with base::OwnFreeMem. On any later
// failure it stays null, since it is cleared first and assigned only after validation.
base::StatusCode BuildDemoPresentation(void** presentation) {
  if (presentation == nullptr) return base::kInvalidArg;
  *presentation = nullptr;
  // The last tooltip is split into two literals because a hexadecimal escape takes every hex digit
  // that follows: unsplit, the c of "ck" would become part of \xFC.
  const PagePlan plans[] = {
      {"Start", "Willkommen bei Sandrel", "ShowNextPage", "Weiter", 0x00336699},
      {"Info", "Zweite Seite", "ShowPreviousPage",
       "Zur\xFC"
       "ck",
       0x00993333},
  };
  Owned appl;
  if (qdk::CreateQdkObject(qdk::kTagAPPL, &appl.block) != base::kSuccess) return base::kFail;
  // Properties 6 to 14 have to be in place before 15: one inserted later would land in front of
  // the page chunks and shift them, and the offsets in the directory would be wrong.
  bool ok = SetText(&appl.block, 6, "Sandrel demo") && qdk::InsertTagParam(&appl.block, 9, 640) == base::kSuccess &&
            qdk::InsertTagParam(&appl.block, 10, 480) == base::kSuccess &&
            qdk::InsertTagParam(&appl.block, 11, 4) == base::kSuccess && SetText(&appl.block, 14, "Start") &&
            qdk::InsertTagParam(&appl.block, 24, 2) == base::kSuccess;
  if (!ok) return base::kFail;

  // Property 15: the page chunks. Later properties (16, 24) come behind it, so its place stays put.
  std::vector<Owned> pages(sizeof plans / sizeof plans[0]);
  // Plain pointers for MakeChunkList; `pages` keeps the ownership, and its blocks are needed again
  // below for the directory sizes.
  std::vector<void*> chunks;
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].block = MakePage(plans[i]);
    if (pages[i].block == nullptr) return base::kFail;
    chunks.push_back(pages[i].block);
  }
  Owned list(MakeChunkList(chunks));
  if (list.block == nullptr || qdk::InsertTagParam(&appl.block, qdk::kApplPages, list.block) != base::kSuccess)
    return base::kFail;
  // The chunks' position is taken from the value as it lies inside the APPL chunk, not from the
  // separate list block. Adding 4 steps over the length word: a value at byte 200 puts the first
  // page at 204.
  uint8_t* pagesValue = nullptr;
  if (qdk::QueryTagParam(appl.block, qdk::kApplPages, &pagesValue) != base::kSuccess) return base::kFail;
  auto offset = static_cast<uint32_t>(pagesValue - static_cast<uint8_t*>(appl.block)) + 4;

  // Property 16: one directory entry per page with the page chunk's offset from the file start.
  Owned directory(qdk::MakeQdkData(nullptr, 0));
  for (size_t i = 0; i < pages.size(); ++i) {
    Owned entry(qdk::CreateEmptyDesc());
    // The next offset is this one plus the size, so a first page of 900 bytes at 204 puts the
    // second at 1104. That holds only while QdkSizeOf equals the block size that MakeChunkList
    // appended.
    uint32_t size = qdk::QdkSizeOf(pages[i].block);
    ok = entry.block != nullptr &&
         qdk::InsertDescParam(&entry.block, 0, offset, qdk::kDescPageEntry) == base::kSuccess &&
         SetText(&entry.block, 1, plans[i].name, qdk::kDescPageEntry) &&
         qdk::InsertDescParam(&entry.block, 4, 0, qdk::kDescPageEntry) == base::kSuccess &&
         qdk::InsertDescParam(&entry.block, 5, size, qdk::kDescPageEntry) == base::kSuccess &&
         qdk::InsertDescParam(&entry.block, 6, 2, qdk::kDescPageEntry) == base::kSuccess &&
         directory.block != nullptr &&
         base::IDMIndirect(&directory.block, -1, entry.block, base::OwnMemSize(entry.block)) == 0;
    if (!ok) return base::kFail;
    offset += size;
  }
  // As in a chunk list, the length word covers the entries without itself and can be set only once
  // all are appended.
  base::StoreLe32(directory.block, static_cast<uint32_t>(base::OwnMemSize(directory.block)) - 4);
  if (qdk::InsertTagParam(&appl.block, qdk::kApplPageDirectory, directory.block) != base::kSuccess) return base::kFail;
  // The finished chunk is checked as a whole before it is handed out; if it is refused, `appl`
  // frees it.
  if (qdk::ValidateQdkObject(appl.block, static_cast<uint32_t>(base::OwnMemSize(appl.block))) != base::kSuccess)
    return base::kFail;
  *presentation = appl.Release();
  return base::kSuccess;
}

}  // namespace tools
