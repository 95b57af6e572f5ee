/*
 * Walks a presentation's elements layer by layer, in either direction, while callbacks may add or
 * remove elements. Records lie by value in growable arrays, so after a callback a walk resolves
 * the array again and finds its place by the chunk it remembered. Walks are counted per context:
 * pages given to DeferPageDestruction move to a pending list, which is drained when the depth
 * returns to zero, so BeginElementWalk and EndElementWalk must be paired. The finders by sequence
 * and by chunk are forward walks whose callback asks to stop at a match.
 */
#include "engine/element_tree.h"

#include <map>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/view.h"

namespace engine {

namespace {

constexpr uint32_t kRecordSize = sizeof(ElementInstance);
// Steps one walk takes at most: far beyond any page (a few hundred elements), it only ends a walk
// whose callbacks keep adding elements in front of it.
constexpr int32_t kMaxWalkSteps = 1 << 20;

// Walk nesting and waiting records of one context. An entry can exist at depth 0, while records
// wait or are being destroyed.
struct WalkState {
  int32_t depth = 0;
  // Keeps a walk that ends inside a destruction from starting a second drain of the same list.
  bool draining = false;
  void* pending = nullptr;  // DataMem of ElementInstance whose destruction waits
};
// Map nodes stay put when other contexts are added, so a WalkState reference holds until its own
// entry is erased.
std::map<const PresentationContext*, WalkState> g_walks;

// The chunk pointer serves as a record's identity, because indexes and record addresses change as
// arrays are edited. Gives the first match, or -1.
int32_t IndexOfChunk(const void* array, const void* chunk) {
  for (int32_t i = 0, n = ElementCount(array); i < n; ++i) {
    if (static_cast<const ElementInstance*>(array)[i].chunk == chunk) return i;
  }
  return -1;
}

// Decided by the element's tag through the child interface table, not by whether any child exists
// now. WalkChildren relies on it before it reads typeState as an array of children.
bool HasChildren(const ElementInstance* instance) {
  const void* children = nullptr;
  FindClassInterface(instance->tag, GetElementTables().childInterfaceTable, &children);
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
      // The current page has no array in the context; it lies in the typeState of the presentation
      // element, so there is nothing to resolve until that element exists.
      ElementInstance* appl = PresentationElement(context);
      return appl != nullptr ? &appl->typeState : nullptr;
    }
  }
  return nullptr;
}

// State of one walk, shared by its nested loops; once stopped is set, each loop ends without
// further visits.
struct Walk {
  PresentationContext* context;
  ElementCallback callback;
  void* user;
  int32_t count = 0;
  int32_t steps = 0;
  bool stopped = false;
};

// The visit is counted before the callback answers, so the element that stops the walk is included
// in count. A step beyond the limit is counted too, but its callback is not called.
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
  // Looks the page up afresh on each call, since a callback may have moved or removed its record.
  // Null means the page is no longer in the array.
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
    // A page marked as leaving gets no more child visits, even if its record can still be found.
    if (p == nullptr || (p->flags & kElemLeftPage) != 0) return;
    int32_t n = ElementCount(p->typeState);
    // Callbacks may have shortened the array: with k = 5 and 3 children left, the walk goes on at
    // 2. With none left k becomes -1, and the null child ends the loop.
    if (reverse && k >= n) k = n - 1;
    ElementInstance* child = ElementAt(p->typeState, k);
    if (child == nullptr) return;
    // Taken before the visit, because the child pointer may be stale once the callback returns.
    const void* chunk = child->chunk;
    if (!Visit(w, child, k)) return;
    p = page();
    if (p == nullptr) return;
    int32_t at = IndexOfChunk(p->typeState, chunk);
    if (reverse) {
      // A removed child leaves k where it was, so stepping down by one reaches the child that
      // preceded it.
      k = (at >= 0 ? at : k) - 1;
    } else {
      // If the child at 2 was pushed to 3 by an insertion in front, the walk goes on at 4; if it
      // was removed, it stays at 2.
      k = at >= 0 ? at + 1 : k;  // removed: the next one took its place
    }
  }
}

// Forward, a page is visited before its children; in reverse, the children come last to first and
// then their page, which gives the mirrored order. The position is recovered by chunk after each
// stage, as in WalkChildren.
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
      // The children's callbacks may have removed the page, in which case it gets no visit of its
      // own.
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

// Destroys the waiting records from the front until none are left, then drops the context's entry.
// A nested call returns at once, and the outer loop picks up records added meanwhile, because it
// reads the count again on each pass.
void DrainPending(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end() || found->second.draining) return;
  WalkState& state = found->second;
  state.draining = true;
  for (int32_t guard = 0; guard < kMaxWalkSteps && ElementCount(state.pending) > 0; ++guard) {
    ElementInstance* record = ElementAt(state.pending, 0);
    uint32_t flagsBefore = record->flags;
    // Kept because the record may be gone or moved after the destruction, while the chunk still
    // identifies it.
    const void* chunk = record->chunk;
    // A record already being destroyed is not destroyed again. Such a record, or one whose
    // destruction fails, is cut from the list by hand so that the loop can get past it.
    if ((flagsBefore & kElemDestroying) != 0 ||
        DestroyElementInstance(context, record, &state.pending) != base::kSuccess) {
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
  // Creates the entry if there is none, so a record can also wait outside a walk; it then stays
  // until the next drain.
  WalkState& state = g_walks[context];
  if (state.pending == nullptr) state.pending = base::OwnAllocMem(0);
  ElementInstance record;
  // The record's bytes are lifted out of the array without destroying the element, so from here on
  // the local copy must reach the pending list or be destroyed.
  if (base::DeleteDataMemInto(*array, index * static_cast<int32_t>(kRecordSize), kRecordSize, &record) == nullptr)
    return;
  if (state.pending == nullptr || base::IDMIndirect(&state.pending, -1, &record, kRecordSize) != base::kSuccess) {
    // Without memory for the list the record cannot wait; it is destroyed from a one-record array.
    void* single = base::OwnAllocMem(0);
    if (single != nullptr && base::IDMIndirect(&single, -1, &record, kRecordSize) == base::kSuccess) {
      DestroyElementInstance(context, static_cast<ElementInstance*>(single), &single);
    }
    base::OwnFreeMem(single);
  }
}

// Search key and result for FindStep. A null chunk or a zero sequence means that key is not used,
// so it cannot match elements that hold the same empty value.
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

}  // namespace

// --- Walks ---

void BeginElementWalk(PresentationContext* context) {
  // Walks nest: each call adds one level, and only the end of the outermost one drains the list.
  if (context != nullptr) ++g_walks[context].depth;
}

void EndElementWalk(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end()) return;
  if (found->second.depth > 0) --found->second.depth;
  // With the depth at 0 no counted walk of this context is still running, so the waiting records
  // can go.
  if (found->second.depth == 0) DrainPending(context);
}

bool InElementWalk(PresentationContext* context) {
  auto found = g_walks.find(context);
  return found != g_walks.end() && found->second.depth > 0;
}

// Takes the page out of its array at once but leaves its destruction to the drain. The page
// pointer must not be used for that record afterwards, since the record has moved. Nothing happens
// if the array doesn't hold the page's chunk.
void DeferPageDestruction(PresentationContext* context, void** array, ElementInstance* page) {
  if (context == nullptr || array == nullptr || page == nullptr) return;
  int32_t index = IndexOfChunk(*array, page->chunk);
  if (index < 0) return;
  // Set before the move, so that the copy in the pending list carries the flag.
  page->flags |= kElemLeftPage;
  MoveToPending(context, array, index);
  // The page's own layer pages leave with it.
  for (void** layer : {&context->pageForegroundLayers, &context->pageBackgroundLayers}) {
    // Each move removes the front record, so index 0 is the next one until the layer is empty.
    while (ElementCount(*layer) > 0) {
      ElementAt(*layer, 0)->flags |= kElemLeftPage;
      MoveToPending(context, layer, 0);
    }
  }
}

// Drops the walk state of a context whatever its depth, destroying waiting records first.
void ForgetElementWalks(PresentationContext* context) {
  auto found = g_walks.find(context);
  if (found == g_walks.end()) return;
  found->second.depth = 0;
  DrainPending(context);
  // Looked up again because a completed drain has already erased the entry, leaving the old
  // iterator invalid.
  found = g_walks.find(context);
  if (found != g_walks.end()) {
    base::OwnFreeMem(found->second.pending);
    g_walks.erase(found);
  }
}

// Walks each page of the given array together with its children, not just one page. The walk
// counts towards the context's depth, so deferred pages outlive it. The result is the number of
// visits, and stopped tells whether the callback or the step limit ended it.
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
    // Searched again, since the reverse visit of the page just above may have changed the array.
    at = IndexOfChunk(*array, chunk);
    i = reverse ? (at >= 0 ? at : i) - 1 : (at >= 0 ? at + 1 : i);
  }
  EndElementWalk(context);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

// Visits only the children, not the page itself. Without a context the depth isn't raised, so this
// call alone doesn't hold back a drain; a caller that needs that must be inside a walk already.
int32_t ForEachChildInstance(void** array, const void* pageChunk, ElementCallback callback, void* user, bool* stopped) {
  Walk w{nullptr, callback, user};
  if (array != nullptr && callback != nullptr)
    WalkChildren(
        w, [&]() { return array; }, pageChunk, false);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

int32_t ForEachChildInstanceReverse(void** array, const void* pageChunk, ElementCallback callback, void* user,
                                    bool* stopped) {
  Walk w{nullptr, callback, user};
  if (array != nullptr && callback != nullptr)
    WalkChildren(
        w, [&]() { return array; }, pageChunk, true);
  if (stopped != nullptr) *stopped = w.stopped;
  return w.count;
}

// Order is the presentation element, then background, page and foreground layers as the mask
// selects. The mask doesn't affect the first visit. After a stop the remaining WalkPages calls
// return without visiting, so no check is needed between them.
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

// Mirrors ForEachElement: foreground first, the presentation element last. Here that element is
// skipped once a callback has stopped the walk.
int32_t ForEachElementReverse(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask) {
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

// Searches just the given array, without a walk; the void pointer selects the overload that takes
// an array instead of a context.
ElementInstance* FindElementInArray(PresentationContext* context, void* array, const void* chunk) {
  (void)context;
  return engine::FindElementByChunk(array, chunk);
}

// Status form of the two-argument overload, whose negative result becomes kFail. The index is set
// to -1 first, so it is defined on failure too, and may be null when only existence matters.
base::StatusCode FindPageIndex(PresentationContext* context, const char* name, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (context == nullptr || context->pageDirectory == nullptr || name == nullptr) return base::kFail;
  int32_t found = FindPageIndex(context, name);
  if (found < 0) return base::kFail;
  if (index != nullptr) *index = found;
  return base::kSuccess;
}

}  // namespace engine
