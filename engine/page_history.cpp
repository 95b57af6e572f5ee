#include "engine/page_history.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "base/os.h"
#include "engine/element_tree.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "qdk/qdk.h"

namespace engine {

namespace {

// Longest link text followed (a page name or a few statements).
constexpr uint32_t kMaxLinkLength = 64 * 1024;
constexpr uint32_t kErrorTitle = 20001;  // the title of the engine's error boxes

}  // namespace

char* SetCurrentPageName(PresentationContext* context, const char* name) {
  if (context == nullptr || name == nullptr) return context != nullptr ? context->currentPageName : nullptr;
  size_t length = std::strlen(name);
  if (length >= base::kMaxPathLength * 16) return context->currentPageName;
  char* copy = static_cast<char*>(base::CopyDataMem(name, 0, static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return context->currentPageName;
  if (context->currentPageName != nullptr) {
    const char* previous = context->currentPageName;
    base::IDMIndirect(&context->pageHistory, -1, previous, static_cast<int32_t>(std::strlen(previous) + 1));
  }
  base::OwnFreeMem(context->currentPageName);
  context->currentPageName = copy;
  return copy;
}

int32_t PageHistoryLength(PresentationContext* context) {
  if (context == nullptr) return 0;
  int32_t size = base::OwnMemSize(context->pageHistory);
  int32_t names = 0;
  for (int32_t i = 0; i < size; ++i) names += static_cast<const char*>(context->pageHistory)[i] == 0 ? 1 : 0;
  return names;
}

base::StatusCode PopPageHistory(PresentationContext* context) {
  if (context == nullptr) return base::kInvalidArg;
  int32_t size = base::OwnMemSize(context->pageHistory);
  if (size <= 0) return base::kFail;
  const char* history = static_cast<const char*>(context->pageHistory);
  int32_t start = size - 1;  // the last name's zero
  while (start > 0 && history[start - 1] != 0) --start;
  int32_t length = size - start;
  char* name = static_cast<char*>(base::CopyDataMem(history, static_cast<uint32_t>(start), length));
  if (name == nullptr) return base::kFail;
  base::DDMIndirect(&context->pageHistory, start, length, nullptr);
  base::OwnFreeMem(context->currentPageName);
  context->currentPageName = name;
  int32_t index = FindPageIndex(context, name);
  if (index >= 0) context->currentPageIndex = index;
  return base::kSuccess;
}

int32_t FollowElementLink(PresentationContext* context, const void* chunk) {
  if (context == nullptr || chunk == nullptr) return 0;
  const uint8_t* link = qdk::QueryTagParamExists(chunk, qdk::kPropLink);
  if (link == nullptr) return 0;
  uint32_t stored = base::LoadLe32(link);
  std::string text(reinterpret_cast<const char*>(link + 4),
                   strnlen(reinterpret_cast<const char*>(link + 4), std::min(stored, kMaxLinkLength)));
  if (text.empty()) return 0;
  if (FindPageIndex(context, text.c_str()) >= 0) {
    SetCurrentPageName(context, text.c_str());
    ShowCurrentPage(context, 0, kViewDefaultSpeed);
    if (context->currentPageSequence == 0) ShowErrorBox(context, kErrorTitle, kMsgPageReadError);
    return 1;
  }
  // A text that would run no statement names a page the presentation does not have.
  if (LinkTextRunsNothing(context, text.c_str())) {
    ShowErrorBox(context, kErrorTitle, kMsgPageMissing, text.c_str());
    return 1;
  }
  ElementInstance* instance = FindElementByChunk(context, chunk);
  return RunLinkStatements(context, instance, text.c_str());
}

}  // namespace engine
