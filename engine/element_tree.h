// The element tree of a presentation: the walks over all element instances in layer order, the
// deferred destruction of pages taken out during a walk, and the finders of instances and pages.
//
// Layers, bottom to top: the presentation element; background (mask 2: the presentation's background
// pages, then the current page's own); the current page (mask 4); foreground (mask 1: the current
// page's own foreground pages, then the presentation's). A page is visited with its children.
//
// Walks never keep an instance's address across a callback: pages and children are found again by
// their chunk after every call, so a callback may remove the instance it is given, and a page switch
// inside a walk (a click on a link) takes the old page out of the tree at once but destroys it only
// when the outermost walk has ended.
//
// Memory: the pages whose destruction waits belong to this module until the outermost walk ends (or
// ForgetElementWalks).
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"

namespace engine {

struct PresentationContext;

// Layer masks of the walks.
inline constexpr uint32_t kLayerForeground = 1;
inline constexpr uint32_t kLayerBackground = 2;
inline constexpr uint32_t kLayerPage = 4;
inline constexpr uint32_t kLayerAll = 7;

// --- Walks ---
using ElementCallback = int32_t (*)(ElementInstance* instance, int32_t index, void* user);
int32_t ForEachElement(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask);
int32_t ForEachElementReverse(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask);
// The walk over one array of pages (each with its children): the count visited; *stopped when a
// callback returned 0.
int32_t ForEachElementInPage(PresentationContext* context, void** array, ElementCallback callback, void* user,
                             bool reverse, bool* stopped);
// The children of the page of `pageChunk` in `array`, forward or from the last one.
int32_t ForEachChildInstance(void** array, const void* pageChunk, ElementCallback callback, void* user, bool* stopped);
int32_t ForEachChildInstanceReverse(void** array, const void* pageChunk, ElementCallback callback, void* user,
                                    bool* stopped);
// Walk depth: a page taken out during a walk is destroyed when the outermost walk ends.
void BeginElementWalk(PresentationContext* context);
void EndElementWalk(PresentationContext* context);
bool InElementWalk(PresentationContext* context);
// Takes the page's record out of `array` (and, for the current page, the page layers with it) and
// destroys them when the outermost walk ends.
void DeferPageDestruction(PresentationContext* context, void** array, ElementInstance* page);
// Set on a page taken out of the tree whose destruction waits: its layer pages are already gone.
inline constexpr uint32_t kElemLeftPage = 0x40000000u;
// Frees the per-context state of this module (walk depth, deferred pages); for ClosePresentation's
// callers, after LeavePresentation.
void ForgetElementWalks(PresentationContext* context);

// --- Finders ---
ElementInstance* FindElementBySequence(PresentationContext* context, uint32_t sequence);
ElementInstance* FindElementByChunk(PresentationContext* context, const void* chunk);
ElementInstance* FindElementInArray(PresentationContext* context, void* array, const void* chunk);
base::StatusCode FindPageIndex(PresentationContext* context, const char* name, int32_t* index);

}  // namespace engine
