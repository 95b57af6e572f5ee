#include "engine/window_proc.h"

#include <cstring>
#include <map>
#include <string>

#include "base/memblock.h"
#include "engine/animation.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/transition.h"
#include "engine/view_palette.h"
#include "engine/view.h"
#include "engine/element_shape.h"

namespace engine {

namespace {

constexpr uint32_t kRecordSize = sizeof(ElementInstance);
// Steps one walk takes at most: far beyond any page (a few hundred elements), it only ends a walk
// whose callbacks keep adding elements in front of it.
constexpr int32_t kMaxWalkSteps = 1 << 20;
// Longest link text followed (a page name or a few statements).
constexpr uint32_t kMaxLinkLength = 64 * 1024;

const WindowPlatform kNoWindowPlatform{};
const WindowPlatform* g_windowPlatform = &kNoWindowPlatform;
const WindowPlatform& WP() { return *g_windowPlatform; }

int32_t g_pointerX = 0, g_pointerY = 0, g_previousX = 0, g_previousY = 0;

struct WalkState {
  int32_t depth = 0;
  bool draining = false;
  void* pending = nullptr;  // DataMem of ElementInstance whose destruction waits
};
std::map<const PresentationContext*, WalkState> g_walks;

int32_t IndexOfChunk(const void* array, const void* chunk) {
  for (int32_t i = 0, n = ElementCount(array); i < n; ++i) {
    if (static_cast<const ElementInstance*>(array)[i].chunk == chunk) return i;
  }
  return -1;
}

bool HasChildren(const ElementInstance* instance) {
  const void* children = nullptr;
  FindClassInterface(instance->tag, GetElementTables().children, &children);
  return children != nullptr;
}

// The arrays of the walk, found again at every step (records move when arrays grow).
enum class ArrayKind { kBackgroundLayer, kPageBackground, kCurrentPage, kPageForeground, kForegroundLayer };

void** ResolveArray(PresentationContext* context, ArrayKind kind) {
  switch (kind) {
    case ArrayKind::kBackgroundLayer: return &context->backgroundLayer;
    case ArrayKind::kPageBackground: return &context->pageBackgroundLayers;
    case ArrayKind::kPageForeground: return &context->pageForegroundLayers;
    case ArrayKind::kForegroundLayer: return &context->foregroundLayer;
    case ArrayKind::kCurrentPage: {
      ElementInstance* appl = PresentationElement(context);
      return appl != nullptr ? &appl->typeState : nullptr;
    }
  }
  return nullptr;
}

struct Walk {
  PresentationContext* context;
  ElementCallback callback;
  void* user;
  int32_t count = 0;
  int32_t steps = 0;
  bool stopped = false;
};

bool Visit(Walk& w, ElementInstance* instance, int32_t index) {
  ++w.count;
  if (++w.steps > kMaxWalkSteps || w.callback(instance, index, w.user) == 0) {
    w.stopped = true;
    return false;
  }
  return true;
}

// Children of the page whose chunk is `pageChunk` in the array resolved by `resolve`.
template <class Resolve>
void WalkChildren(Walk& w, Resolve&& resolve, const void* pageChunk, bool reverse) {
  auto page = [&]() -> ElementInstance* {
    void** array = resolve();
    if (array == nullptr) return nullptr;
    int32_t at = IndexOfChunk(*array, pageChunk);
    return at >= 0 ? ElementAt(*array, at) : nullptr;
  };
  ElementInstance* p = page();
  if (p == nullptr || !HasChildren(p)) return;
  int32_t k = reverse ? ElementCount(p->typeState) - 1 : 0;
  while (!w.stopped) {
    p = page();
    if (p == nullptr || (p->flags & kElemLeftPage) != 0) return;
    int32_t n = ElementCount(p->typeState);
    if (reverse && k >= n) k = n - 1;
    ElementInstance* child = ElementAt(p->typeState, k);
    if (child == nullptr) return;
    const void* chunk = child->chunk;
    if (!Visit(w, child, k)) return;
    p = page();
    if (p == nullptr) return;
    int32_t at = IndexOfChunk(p->typeState, chunk);
    if (reverse) {
      k = (at >= 0 ? at : k) - 1;
    } else {
      k = at >= 0 ? at + 1 : k;  // removed: the next one took its place
    }
  }
}

void WalkPages(Walk& w, ArrayKind kind, bool reverse) {
  auto resolve = [&]() { return ResolveArray(w.context, kind); };
  void** array = resolve();
  if (array == nullptr) return;
  int32_t i = reverse ? ElementCount(*array) - 1 : 0;
  while (!w.stopped) {
    array = resolve();
    if (array == nullptr) return;
    int32_t n = ElementCount(*array);
    if (reverse && i >= n) i = n - 1;
    ElementInstance* page = ElementAt(*array, i);
    if (page == nullptr) return;
    const void* chunk = page->chunk;
    if (reverse) {
      WalkChildren(w, resolve, chunk, true);
      if (w.stopped) return;
      array = resolve();
      if (array == nullptr) return;
      int32_t at = IndexOfChunk(*array, chunk);
      if (at >= 0 && !Visit(w, ElementAt(*array, at), at)) return;
      array = resolve();
      if (array == nullptr) return;
      at = IndexOfChunk(*array, chunk);
      i = (at >= 0 ? at : i) - 1;
    } else {
      if (!Visit(w, page, i)) return;
      WalkChildren(w, resolve, chunk, false);
      if (w.stopped) return;
      array = resolve();
      if (array == nullptr) return;
      int32_t at = IndexOfChunk(*array, chunk);
      i = at >= 0 ? at + 1 : i;
    }
  }
}

void DrainPending(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end() || found->second.draining) return;
  WalkState& state = found->second;
  state.draining = true;
  for (int32_t guard = 0; guard < kMaxWalkSteps && ElementCount(state.pending) > 0; ++guard) {
    ElementInstance* record = ElementAt(state.pending, 0);
    uint32_t flagsBefore = record->flags;
    const void* chunk = record->chunk;
    if ((flagsBefore & kElemDestroying) != 0 || DestroyElementInstance(context, record, &state.pending) != base::kSuccess) {
      int32_t at = IndexOfChunk(state.pending, chunk);
      if (at >= 0) base::DDMIndirect(&state.pending, at * static_cast<int32_t>(kRecordSize), kRecordSize, nullptr);
    }
  }
  state.draining = false;
  if (state.depth == 0 && ElementCount(state.pending) == 0) {
    base::OwnFreeMem(state.pending);
    g_walks.erase(found);
  }
}

// Moves a record from an array to the pending list.
void MoveToPending(PresentationContext* context, void** array, int32_t index) {
  WalkState& state = g_walks[context];
  if (state.pending == nullptr) state.pending = base::OwnAllocMem(0);
  ElementInstance record;
  if (base::DeleteDataMemInto(*array, index * static_cast<int32_t>(kRecordSize), kRecordSize, &record) == nullptr) return;
  if (state.pending == nullptr || base::IDMIndirect(&state.pending, -1, &record, kRecordSize) != base::kSuccess) {
    // Without memory for the list the record cannot wait; it is destroyed from a one-record array.
    void* single = base::OwnAllocMem(0);
    if (single != nullptr && base::IDMIndirect(&single, -1, &record, kRecordSize) == base::kSuccess) {
      DestroyElementInstance(context, static_cast<ElementInstance*>(single), &single);
    }
    base::OwnFreeMem(single);
  }
}

struct Finder {
  const void* chunk;
  uint32_t sequence;
  ElementInstance* found;
};

int32_t FindStep(ElementInstance* instance, int32_t, void* user) {
  auto* f = static_cast<Finder*>(user);
  if ((f->chunk != nullptr && instance->chunk == f->chunk) || (f->sequence != 0 && instance->sequence == f->sequence)) {
    f->found = instance;
    return 0;
  }
  return 1;
}

bool Flag(const ElementInstance* i, uint32_t f) { return (i->flags & f) != 0; }
bool Active(const ElementInstance* i) {
  return Flag(i, kElemShown) && !Flag(i, kElemHidden) && !Flag(i, kElemDisabled);
}

int32_t RunScript(PresentationContext* context, void* window, ElementInstance* instance, int32_t event) {
  return RunEventScript(context, window, instance, event);
}

intptr_t Default(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WP().defaultProc(window, message, wParam, lParam);
}

}  // namespace

const WindowPlatform& GetWindowPlatform() { return *g_windowPlatform; }
void SetWindowPlatform(const WindowPlatform* platform) {
  g_windowPlatform = platform != nullptr ? platform : &kNoWindowPlatform;
}

// --- Walks ---

void BeginElementWalk(PresentationContext* context) {
  if (context != nullptr) ++g_walks[context].depth;
}

void EndElementWalk(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end()) return;
  if (found->second.depth > 0) --found->second.depth;
  if (found->second.depth == 0) DrainPending(context);
}

bool InElementWalk(PresentationContext* context) {
  auto found = g_walks.find(context);
  return found != g_walks.end() && found->second.depth > 0;
}

void DeferPageDestruction(PresentationContext* context, void** array, ElementInstance* page) {
  if (context == nullptr || array == nullptr || page == nullptr) return;
  int32_t index = IndexOfChunk(*array, page->chunk);
  if (index < 0) return;
  page->flags |= kElemLeftPage;
  MoveToPending(context, array, index);
  // The page's own layer pages leave with it.
  for (void** layer : {&context->pageForegroundLayers, &context->pageBackgroundLayers}) {
    while (ElementCount(*layer) > 0) {
      ElementAt(*layer, 0)->flags |= kElemLeftPage;
      MoveToPending(context, layer, 0);
    }
  }
}

void ForgetWindowState(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end()) return;
  found->second.depth = 0;
  DrainPending(context);
  found = g_walks.find(context);
  if (found != g_walks.end()) {
    base::OwnFreeMem(found->second.pending);
    g_walks.erase(found);
  }
}

int32_t ForEachElementInPage(PresentationContext* context, void** array, ElementCallback callback, void* user,
                             bool reverse, bool* stopped) {
  if (stopped != nullptr) *stopped = false;
  if (context == nullptr || array == nullptr || callback == nullptr) return 0;
  Walk w{context, callback, user};
  BeginElementWalk(context);
  // A caller's own array: resolved through the variable it gave.
  auto resolve = [&]() { return array; };
  int32_t i = reverse ? ElementCount(*array) - 1 : 0;
  while (!w.stopped) {
    int32_t n = ElementCount(*array);
    if (reverse && i >= n) i = n - 1;
    ElementInstance* page = ElementAt(*array, i);
    if (page == nullptr) break;
    const void* chunk = page->chunk;
    if (!reverse && !Visit(w, page, i)) break;
    WalkChildren(w, resolve, chunk, reverse);
    if (w.stopped) break;
    int32_t at = IndexOfChunk(*array, chunk);
    if (reverse && at >= 0 && !Visit(w, ElementAt(*array, at), at)) break;
    at = IndexOfChunk(*array, chunk);
    i = reverse ? (at >= 0 ? at : i) - 1 : (at >= 0 ? at + 1 : i);
  }
  EndElementWalk(context);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

int32_t ForEachChildInstance(void** array, const void* pageChunk, ElementCallback callback, void* user, bool* stopped) {
  Walk w{nullptr, callback, user};
  if (array != nullptr && callback != nullptr) WalkChildren(w, [&]() { return array; }, pageChunk, false);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

int32_t ForEachChildInstanceReverse(void** array, const void* pageChunk, ElementCallback callback, void* user,
                                    bool* stopped) {
  Walk w{nullptr, callback, user};
  if (array != nullptr && callback != nullptr) WalkChildren(w, [&]() { return array; }, pageChunk, true);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

int32_t ForEachElement(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask) {
  if (context == nullptr || callback == nullptr) return 0;
  Walk w{context, callback, user};
  BeginElementWalk(context);
  ElementInstance* appl = PresentationElement(context);
  if (appl != nullptr) {
    ++w.count;
    callback(appl, 0, user);  // visited first whatever it returns
  }
  if ((layerMask & kLayerBackground) != 0) {
    WalkPages(w, ArrayKind::kBackgroundLayer, false);
    WalkPages(w, ArrayKind::kPageBackground, false);
  }
  if ((layerMask & kLayerPage) != 0) WalkPages(w, ArrayKind::kCurrentPage, false);
  if ((layerMask & kLayerForeground) != 0) {
    WalkPages(w, ArrayKind::kPageForeground, false);
    WalkPages(w, ArrayKind::kForegroundLayer, false);
  }
  EndElementWalk(context);
  return w.count;
}

int32_t ForEachElementReverse(PresentationContext* context, ElementCallback callback, void* user,
                              uint32_t layerMask) {
  if (context == nullptr || callback == nullptr) return 0;
  Walk w{context, callback, user};
  BeginElementWalk(context);
  if ((layerMask & kLayerForeground) != 0) {
    WalkPages(w, ArrayKind::kForegroundLayer, true);
    WalkPages(w, ArrayKind::kPageForeground, true);
  }
  if ((layerMask & kLayerPage) != 0) WalkPages(w, ArrayKind::kCurrentPage, true);
  if ((layerMask & kLayerBackground) != 0) {
    WalkPages(w, ArrayKind::kPageBackground, true);
    WalkPages(w, ArrayKind::kBackgroundLayer, true);
  }
  if (!w.stopped) {
    ElementInstance* appl = PresentationElement(context);
    if (appl != nullptr) Visit(w, appl, 0);
  }
  EndElementWalk(context);
  return w.count;
}

// --- Finders ---

ElementInstance* FindElementBySequence(PresentationContext* context, uint32_t sequence) {
  if (context == nullptr || sequence == 0) return nullptr;
  Finder f{nullptr, sequence, nullptr};
  ForEachElement(context, FindStep, &f, kLayerAll);
  return f.found;
}

ElementInstance* FindElementByChunk(PresentationContext* context, const void* chunk) {
  if (context == nullptr || chunk == nullptr) return nullptr;
  Finder f{chunk, 0, nullptr};
  ForEachElement(context, FindStep, &f, kLayerAll);
  return f.found;
}

ElementInstance* FindElementInArray(PresentationContext* context, void* array, const void* chunk) {
  (void)context;
  return engine::FindElementByChunk(array, chunk);
}

base::StatusCode FindPageIndex(PresentationContext* context, const char* name, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (context == nullptr || context->pageDirectory == nullptr || name == nullptr) return base::kFail;
  int32_t found = FindPageIndex(context, name);
  if (found < 0) return base::kFail;
  if (index != nullptr) *index = found;
  return base::kSuccess;
}

// --- Page history ---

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
  std::string text(reinterpret_cast<const char*>(link + 4), strnlen(reinterpret_cast<const char*>(link + 4),
                                                                     std::min(stored, kMaxLinkLength)));
  if (text.empty()) return 0;
  if (FindPageIndex(context, text.c_str()) >= 0) {
    SetCurrentPageName(context, text.c_str());
    ShowCurrentPage(context, 0, kViewDefaultSpeed);
    return 1;
  }
  ElementInstance* instance = FindElementByChunk(context, chunk);
  return RunLinkStatements(context, instance, text.c_str());
}

// --- Input ---

void SetPointerPositions(int32_t x, int32_t y, int32_t previousX, int32_t previousY) {
  g_pointerX = x;
  g_pointerY = y;
  g_previousX = previousX;
  g_previousY = previousY;
}

void GetPointerPositions(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY) {
  if (x != nullptr) *x = g_pointerX;
  if (y != nullptr) *y = g_pointerY;
  if (previousX != nullptr) *previousX = g_previousX;
  if (previousY != nullptr) *previousY = g_previousY;
}

void ScreenToWindowPoint(void* window, const LoopMessage* message, int32_t* x, int32_t* y) {
  if (message == nullptr || x == nullptr || y == nullptr) return;
  *x = message->x;
  *y = message->y;
  WP().screenToClient(window, x, y);
}

bool ElementContainsPoint(PresentationContext* context, const ElementInstance* instance, int32_t x, int32_t y) {
  if (context == nullptr || instance == nullptr) return false;
  render::PixelSurface view = ViewPixels(context->view);
  if (context->view != nullptr) {
    view.width = context->view->rect.width;
    view.height = context->view->rect.height;
  }
  int32_t hit = 0;
  return PointInElementShape(&view, instance, x, y, &hit) == base::kSuccess && hit != 0;
}

namespace {

struct InputStep {
  PresentationContext* context = nullptr;
  void* window = nullptr;
  uint32_t message = 0;
  int32_t event = -1;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  int32_t x = 0, y = 0, px = 0, py = 0;
  intptr_t result = 0;
  bool handled = false;
  uint32_t cursor = kCursorArrow;
};

// Calls an input slot and finds the element again by its chunk; null when it went away.
ElementInstance* Again(InputStep* s, const void* chunk) { return FindElementByChunk(s->context, chunk); }

int32_t ButtonStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance)) return 1;
  bool captured = (s->context->inputFlags & 1) != 0;
  if (!captured) {
    if (!ElementContainsPoint(s->context, instance, s->x, s->y)) return 1;
  } else if (!Flag(instance, kElemCaptured)) {
    return 1;
  }
  const void* chunk = instance->chunk;
  const InputInterface* input = instance->input;
  if (input != nullptr) {
    int32_t (*slot)(PresentationContext*, ElementInstance*, int32_t, int32_t) = nullptr;
    if (s->event == kEventLeftUp) slot = input->leftUp;
    if (s->event == kEventLeftDown) slot = input->leftDown;
    if (s->event == kEventDoubleClick) slot = input->doubleClick;
    if (slot != nullptr) {
      if (slot(s->context, instance, s->x, s->y) == 0) return 0;
      instance = Again(s, chunk);
      if (instance == nullptr) return 0;
    }
  }
  if (RunScript(s->context, s->window, instance, s->event) != 0) return 0;
  if (s->event == kEventLeftUp && FollowElementLink(s->context, chunk) != 0) return 0;
  return 1;
}

int32_t KeyStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  const InputInterface* input = instance->input;
  auto slot = input == nullptr ? nullptr : s->event == kEventKeyDown ? input->keyDown : input->keyUp;
  if (slot != nullptr) return slot(s->context, instance, s->wParam, s->lParam) == 0 ? 0 : 1;
  if (instance->tag != qdk::kTagSIDE && instance->tag != qdk::kTagAPPL) return 1;
  if (!Active(instance)) return 1;
  return RunScript(s->context, s->window, instance, s->event) != 0 ? 0 : 1;
}

int32_t CharStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->input == nullptr || instance->input->character == nullptr) return 1;
  return instance->input->character(s->context, instance, s->wParam, s->lParam) == 0 ? 0 : 1;
}

int32_t CrossStep(InputStep* s, ElementInstance* instance, bool exit) {
  if (!Active(instance)) return 1;
  bool was = ElementContainsPoint(s->context, instance, s->px, s->py);
  bool is = ElementContainsPoint(s->context, instance, s->x, s->y);
  if (exit ? !(was && !is) : !(!was && is)) return 1;
  const InputInterface* input = instance->input;
  auto slot = input == nullptr ? nullptr : exit ? input->mouseExit : input->mouseEnter;
  if (slot != nullptr && slot(s->context, instance, s->x, s->y) == 0) return 1;
  if (slot != nullptr) {
    instance = Again(s, instance->chunk);
    if (instance == nullptr) return 1;
  }
  return RunScript(s->context, s->window, instance, exit ? kEventMouseExit : kEventMouseEnter) != 0 ? 0 : 1;
}

int32_t ExitStep(ElementInstance* instance, int32_t, void* user) {
  return CrossStep(static_cast<InputStep*>(user), instance, true);
}
int32_t EnterStep(ElementInstance* instance, int32_t, void* user) {
  return CrossStep(static_cast<InputStep*>(user), instance, false);
}

int32_t MoveStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance)) return 1;
  if ((s->context->inputFlags & 1) != 0) {
    if (!Flag(instance, kElemCaptured)) return 1;
  } else if (!ElementContainsPoint(s->context, instance, s->x, s->y) ||
             !ElementContainsPoint(s->context, instance, s->px, s->py)) {
    return 1;
  }
  if (instance->input == nullptr || instance->input->mouseMove == nullptr) return 1;
  return instance->input->mouseMove(s->context, instance, s->x, s->y) == 0 ? 0 : 1;
}

int32_t CursorStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance) || !Flag(instance, kElemHandCursor)) return 1;
  if (!ElementContainsPoint(s->context, instance, s->x, s->y)) return 1;
  s->cursor = kCursorHand;
  return 0;
}

int32_t TimerSlotStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->input == nullptr || instance->input->timer == nullptr) return 1;
  return instance->input->timer(s->context, instance, static_cast<uint32_t>(s->wParam)) == 0 ? 0 : 1;
}

// HandleMessage slot: returns 0 when it handled the message (its result in *result).
int32_t MessageStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->methods == nullptr || instance->methods->handleMessage == nullptr) return 1;
  intptr_t result = 0;
  if (instance->methods->handleMessage(s->context, instance, s->window, s->message, s->wParam, s->lParam, &result) ==
      base::kSuccess) {
    s->result = result;
    s->handled = true;
    return 0;
  }
  return 1;
}

struct TimerFind {
  uint32_t identifier;
  bool paused;
  const void* chunk;
};

int32_t TimerFindStep(ElementInstance* instance, int32_t, void* user) {
  auto* f = static_cast<TimerFind*>(user);
  uint32_t id = f->paused ? instance->pausedTimerId : instance->scriptTimerId;
  if (id != 0 && id == f->identifier) {
    f->chunk = instance->chunk;
    return 0;
  }
  return 1;
}

void OnTimer(PresentationContext* context, void* window, uintptr_t wParam) {
  uint32_t identifier = static_cast<uint32_t>(wParam);
  uint32_t kind = identifier & 0xFF;
  if (kind == kTimerKindScript || kind == kTimerKindPaused) {
    TimerFind f{identifier, kind == kTimerKindPaused, nullptr};
    ForEachElement(context, TimerFindStep, &f, kLayerAll);
    ElementInstance* instance = FindElementByChunk(context, f.chunk);
    if (instance == nullptr) return;  // nobody owns it: ignored
    if (kind == kTimerKindPaused) {
      RunScript(context, window, instance, kEventResume);
      return;
    }
    if (!Flag(instance, kElemTimerRunning)) return;
    if (!Flag(instance, kElemTimerRepeats)) {
      instance->flags &= ~kElemTimerRunning;
      StopElementTimer(context, &instance->scriptTimerId);
    }
    RunScript(context, window, instance, kEventTimer);
    return;
  }
  InputStep s{context, window, kWmTimer, 0, wParam, 0};
  ForEachElement(context, TimerSlotStep, &s, kLayerAll);
}

int32_t ButtonEvent(uint32_t message) {
  switch (message) {
    case kWmLButtonDown: return kEventLeftDown;
    case kWmLButtonUp: return kEventLeftUp;
    case kWmLButtonDblClk: return kEventDoubleClick;
    case kWmRButtonDown: return kEventRightDown;
    case kWmRButtonUp: return kEventRightUp;
    case kWmMButtonDown: return kEventMiddleDown;
    case kWmMButtonUp: return kEventMiddleUp;
    default: return -1;
  }
}

PixelRect WholeView(PresentationContext* context) {
  return context->view != nullptr ? context->view->rect : PixelRect{};
}

}  // namespace

intptr_t PresentationWndProc(PresentationContext* context, void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, const LoopMessage* lastMessage) {
  if (context == nullptr) return Default(window, message, wParam, lParam);
  switch (message) {
    case PM_ANIMATION_TICK:
      AnimationTick(context, wParam, lParam);
      return 0;
    case kWmEraseBkgnd: return 1;
    case kWmPaint: {
      PixelRect update;
      if (WP().getUpdateRect(window, &update)) PresentRect(context, update, 0, nullptr);
      WP().validate(window);
      return 0;
    }
    case kWmSize:
      if (wParam != kSizeMinimized && wParam != kSizeMaxShow && wParam != kSizeMaxHide) {
        ResizeView(context, static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF));
      }
      return 0;
    case PM_TRANSITION_TICK:
      StepTransition(context, wParam, lParam);
      return 0;
    case kWmTimer: OnTimer(context, window, wParam); return 0;
    case kWmClose:
      WP().postMessage(window, PM_EXIT, 0, 0);
      return 0;
    case PM_GET_BASE_DIR: {
      // A pointer parameter: honoured only when the window's own thread sent it (never posted).
      bool posted = lastMessage != nullptr && lastMessage->message == message && lastMessage->window == window &&
                    lastMessage->wParam == wParam && lastMessage->lParam == lParam;
      bool own = WP().fromOwnThread(window);
      if (posted || !own || lParam == 0 || wParam == 0 || context->fileName == nullptr) return 0;
      char* buffer = reinterpret_cast<char*>(lParam);
      size_t n = strnlen(context->fileName, wParam - 1);
      std::memcpy(buffer, context->fileName, n);
      buffer[n] = 0;
      return 0;
    }
    case PM_PLAY_END: {
      ElementInstance* instance = FindElementBySequence(context, static_cast<uint32_t>(lParam));
      if (instance != nullptr) RunScript(context, window, instance, kEventPlayEnd);
      return 0;
    }
    default: break;
  }

  if (message == kWmPaletteChanged && reinterpret_cast<void*>(wParam) != window) {
    UseViewSystemPalette(context);
    PaintWindow(context);
  } else if (message == kWmQueryNewPalette) {
    PixelRect whole = WholeView(context);
    RedrawRect(context, 0, kViewDefaultSpeed, &whole);
  }

  if (lastMessage != nullptr) {
    int32_t x = g_pointerX, y = g_pointerY;
    ScreenToWindowPoint(window, lastMessage, &x, &y);
    g_pointerX = x;
    g_pointerY = y;
  }
  InputStep s{context, window, message, -1, wParam, lParam, g_pointerX, g_pointerY, g_previousX, g_previousY, 0, false,
              kCursorArrow};

  if (message == kWmSetCursor) {
    if (context->forcedCursor >= kCursorNone && context->forcedCursor <= kCursorWait) {
      WP().setCursor(context->forcedCursor);
      return 1;
    }
    if ((lParam & 0xFFFF) != kHitClient) return Default(window, message, wParam, lParam);
    ForEachElement(context, CursorStep, &s, kLayerAll);
    WP().setCursor(s.cursor);
    return 1;
  }
  int32_t event = ButtonEvent(message);
  if (event >= 0) {
    if (event == kEventLeftDown || event == kEventRightDown || event == kEventMiddleDown) WP().setFocus(window);
    s.event = event;
    ForEachElementReverse(context, ButtonStep, &s, kLayerAll);
    return 0;
  }
  switch (message) {
    case kWmMouseMove:
      ForEachElement(context, ExitStep, &s, kLayerAll);
      ForEachElement(context, EnterStep, &s, kLayerAll);
      ForEachElement(context, MoveStep, &s, kLayerAll);
      g_previousX = g_pointerX;
      g_previousY = g_pointerY;
      return 0;
    case kWmKeyDown:
    case kWmSysKeyDown:
    case kWmKeyUp:
    case kWmSysKeyUp:
      context->lastKey = wParam;
      s.event = message == kWmKeyDown || message == kWmSysKeyDown ? kEventKeyDown : kEventKeyUp;
      ForEachElementReverse(context, KeyStep, &s, kLayerAll);
      return Default(window, message, wParam, lParam);
    case kWmChar:
      context->lastKey = wParam;
      ForEachElementReverse(context, CharStep, &s, kLayerAll);
      return 0;
    default: break;
  }
  ForEachElement(context, MessageStep, &s, kLayerAll);
  return s.handled ? s.result : Default(window, message, wParam, lParam);
}

}  // namespace engine
