/*
 * Builds, paints and tears down the root element of a presentation (tag APPL) and its pages (tag
 * SIDE), and joins their method tables with those of the other element types. ApplConstruct
 * records the page directory first, then builds the presentation's layer pages and picks the start
 * page, since both later steps look pages up. A layer page goes from AddLayerPage through
 * CreateElementInstance to SideConstruct, which may add layer pages of its own before it builds
 * its children. The four layer arrays in the context are the shared state: painting walks them
 * from back to front around the current page, and the property handlers clear and refill them.
 * Chunks of host-owned presentations are used in place, others are blocks that an element adopts
 * or the caller frees.
 */
#include "engine/appl_side.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/strutil.h"
#include "engine/element_tree.h"
#include "engine/error_box.h"
#include "engine/image_element.h"
#include "engine/page_history.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"

namespace engine {

namespace {

// How many AddLayerPage calls are nested at the moment. Building a page can add that page's own
// layers, so the function re-enters itself; the counter is shared by all presentations and is
// compared with kMaxLayerDepth.
int32_t g_layerDepth = 0;

// True when the page and object chunks belong to the host's memory. The builders then work on
// those bytes directly and must neither copy nor free them.
bool HostOwned(const PresentationContext* context) {
  return context->source == kSourceHosted || context->source == kSourceOffscreen;
}

// The names of a list value (QdkData of zero-ended names, ended by an empty name).
std::vector<std::string> ListNames(const uint8_t* list) {
  std::vector<std::string> names;
  base::ForEachQdkString(
      list,
      [](const char* s, int32_t, void* user) -> int32_t {
        // Returning 0 ends the walk at the empty name, so a list holding A, B, an empty name and C
        // yields A and B.
        if (*s == 0) return 0;
        static_cast<std::vector<std::string>*>(user)->emplace_back(s);
        return 1;
      },
      &names);
  return names;
}

// A text value as a string (cut at its zero or its stored length).
std::string TextOf(const uint8_t* value) {
  // A missing property arrives here as null and becomes an empty string, so callers pass a query's
  // result straight in and test only for empty.
  if (value == nullptr) return std::string();
  const char* text = reinterpret_cast<const char*>(value + 4);
  // The value is a 4-byte little-endian length followed by the text. The length bounds the search
  // for the zero: length 8 over "Intro", a zero and two more bytes gives the 5 characters of
  // Intro, and text without a zero stops at 8.
  return std::string(text, strnlen(text, base::LoadLe32(value)));
}

std::string PageName(const ElementInstance* page) {
  return TextOf(qdk::QueryTagParamExists(page->chunk, qdk::kPropName));
}

// A page without a name gives -1. AddLayerPage rejects negative indexes before it calls InLayers,
// so a nameless page never counts as a match there.
int32_t PageIndexOf(PresentationContext* context, const ElementInstance* page) {
  std::string name = PageName(page);
  return name.empty() ? -1 : FindPageIndex(context, name.c_str());
}

// Searches all four arrays, so a page stands in one layer at a time. Pages are compared by
// directory index, which makes two spellings equal whenever FindPageIndex resolves them to the
// same entry.
bool InLayers(PresentationContext* context, int32_t index) {
  for (void* array : {context->backgroundLayer, context->pageBackgroundLayers, context->pageForegroundLayers,
                      context->foregroundLayer}) {
    for (int32_t i = 0, n = ElementCount(array); i < n; ++i) {
      if (PageIndexOf(context, ElementAt(array, i)) == index) return true;
    }
  }
  return false;
}

// The whole page chunk (objects included) of a directory entry: from the file, or from APPL 15 for a
// presentation held in memory. A new block, or for host-owned presentations the chunk inside APPL 15.
void* ReadWholePage(PresentationContext* context, const char* name, int32_t index) {
  if (context->file != nullptr) {
    uint64_t offset = 0;
    uint32_t size = 0;
    if (FindPageEntry(context, name, &offset, &size) != base::kSuccess) return nullptr;
    uint32_t read = 0;
    void* chunk = nullptr;
    if (ReadChunkFromFile(*context->file, offset, &read, &chunk) != base::kSuccess) return nullptr;
    // The bytes read must agree with the size the directory gives, carry the page tag and pass
    // validation before anything walks them. On failure the block is still owned here and has to
    // be freed.
    if (read != size || qdk::QdkTagOf(chunk) != qdk::kTagSIDE ||
        qdk::ValidateQdkObject(chunk, read) != base::kSuccess) {
      base::OwnFreeMem(chunk);
      return nullptr;
    }
    return chunk;
  }
  const uint8_t* pages = qdk::QueryTagParamExists(context->presentationChunk, qdk::kApplPages);
  if (pages == nullptr) return nullptr;
  uint32_t offset = qdk::QueryTagListOffset(pages, static_cast<uint32_t>(index));
  uint32_t length = base::LoadLe32(pages);
  // Offsets count from the start of the value, whose 4-byte length comes first, so the value spans
  // length + 4 bytes. With length 100 and offset 60, 44 bytes remain, and they must hold at least
  // a header before the size field at page + 4 is read.
  if (offset == 0 || offset > length || length + 4 - offset < qdk::kQdkHeaderSize) return nullptr;
  const uint8_t* page = pages + offset;
  uint32_t size = base::LoadLe32(page + 4);
  // The page's own size must cover its header and end inside the value; in the example above,
  // anything over 44 is refused. The copy below relies on this bound.
  if (size < qdk::kQdkHeaderSize || size > length + 4 - offset || qdk::QdkTagOf(page) != qdk::kTagSIDE) return nullptr;
  if (HostOwned(context)) return const_cast<uint8_t*>(page);
  return base::CopyDataMem(page, 0, static_cast<int32_t>(size));
}

void DestroyAll(PresentationContext* context, void** array) {
  // Removes from the end and reads the count again each round, because destroying an element can
  // change the array. The guard caps the rounds at the starting count plus one (3 elements, at
  // most 4 rounds), so the loop ends even if elements are added meanwhile. The first failure
  // leaves the rest in place.
  for (int32_t guard = ElementCount(*array); guard >= 0 && ElementCount(*array) > 0; --guard) {
    ElementInstance* last = ElementAt(*array, ElementCount(*array) - 1);
    if (DestroyElementInstance(context, last, array) != base::kSuccess) break;
  }
}

// Without a current page, or without stored flags, the result is 0, which PaintLayers takes as an
// ordinary page with its layers showing.
uint32_t CurrentPageFlags(PresentationContext* context) {
  ElementInstance* page = CurrentPageElement(context);
  return page != nullptr ? qdk::QueryTagParamDefault(page->chunk, qdk::kSideFlags, 0) : 0;
}

void ShowArray(PresentationContext* context, void* array, const PixelRect& clip, bool show) {
  for (int32_t i = 0; i < ElementCount(array); ++i) {
    ElementInstance* page = ElementAt(array, i);
    if (show) {
      ShowElement(context, page, &clip);
    } else {
      HideElement(context, page, &clip);
    }
  }
}

void PaintLayers(PresentationContext* context, const PixelRect& clip, bool show) {
  // When the current page is itself marked as a foreground or background page, it is shown alone,
  // without the layers around it.
  bool layers = (CurrentPageFlags(context) & (kPageFlagForeground | kPageFlagBackground)) == 0;
  if (layers) {
    // The order is the stacking order, back to front: the presentation's background, the page's
    // backgrounds, the page, the page's foregrounds, the presentation's foreground. Changing it
    // changes what covers what.
    ShowArray(context, context->backgroundLayer, clip, show);
    ShowArray(context, context->pageBackgroundLayers, clip, show);
  }
  ElementInstance* page = CurrentPageElement(context);
  if (page != nullptr) {
    if (show) {
      ShowElement(context, page, &clip);
    } else {
      HideElement(context, page, &clip);
    }
  }
  if (layers) {
    ShowArray(context, context->pageForegroundLayers, clip, show);
    ShowArray(context, context->foregroundLayer, clip, show);
  }
}

// --- APPL ---

base::StatusCode ApplConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               uint64_t) {
  // A zero-length block stands for an array without elements. It has to exist before pages are
  // added, since AddLayerPage refuses a null array.
  instance->typeState = base::OwnAllocMem(0);
  if (instance->typeState == nullptr) return base::kErrorOutOfMemory;
  // Set before the layers and the start page are handled: ChooseStartPage walks this list for its
  // fallback.
  context->pageDirectory = qdk::QueryTagParamExists(chunk, qdk::kApplPageDirectory);
  if (context->pageDirectory != nullptr) {
    int32_t pages = qdk::CountDescList(context->pageDirectory);
    // Five entries give 4, and an empty list gives -1, which GetCount turns back into 0.
    context->lastPageIndex = pages > 0 ? pages - 1 : -1;
  }
  context->soundList = qdk::QueryTagParamExists(chunk, kApplSoundList);
  const uint8_t* style = qdk::QueryTagParamExists(chunk, kApplStyle);
  if (style != nullptr && context->window != nullptr) {
    GetWindowPlatform().sendMessage(context->window, PM_SET_EXIT_FLAGS, 0,
                                    static_cast<intptr_t>(base::LoadLe32(style)));
  }
  const uint8_t* font = qdk::QueryTagParamExists(chunk, kApplDefaultFont);
  if (font != nullptr) {
    const uint8_t* size = qdk::QueryDescParamExists(font, 0, qdk::kDescFont);
    // The size is read as signed, so zero and negative values leave the view's setting as it was.
    // Size and name are applied independently; a font entry may carry just one of them.
    if (size != nullptr && static_cast<int32_t>(base::LoadLe32(size)) > 0)
      SetViewSetting(context, kViewFontSize, base::LoadLe32(size), 0);
    std::string name = TextOf(qdk::QueryDescParamExists(font, 1, qdk::kDescFont));
    if (!name.empty()) SetViewSetting(context, kViewFontName, reinterpret_cast<uintptr_t>(name.c_str()), 0);
  }
  // The foreground goes first, and AddLayerPage refuses a page that already stands in a layer, so
  // a page named in both lists ends up in the foreground.
  AddLayerPages(context, &context->foregroundLayer, qdk::QueryTagParamExists(chunk, kApplForegroundPages));
  AddLayerPages(context, &context->backgroundLayer, qdk::QueryTagParamExists(chunk, kApplBackgroundPages));
  std::string language = TextOf(qdk::QueryTagParamExists(chunk, kApplLanguage));
  if (!language.empty()) {
    // The setting holds a slot in the languages list, not a name: with en, de, fr and the language
    // de it becomes 1. A language absent from the list leaves the setting untouched.
    std::vector<std::string> languages = ListNames(qdk::QueryTagParamExists(chunk, kApplLanguages));
    for (size_t i = 0; i < languages.size(); ++i) {
      if (languages[i] == language) {
        SetViewSetting(context, kViewLanguage, i, 0);
        break;
      }
    }
  }
  // Index 0 stands when no start page can be chosen; in that case the current page name is not set
  // here either.
  context->currentPageIndex = 0;
  char start[base::kMaxPathLength];
  int32_t index = -1;
  if (ChooseStartPage(context, chunk, start, sizeof start, &index)) {
    SetCurrentPageName(context, start);
    context->currentPageIndex = index;
  }
  return base::kSuccess;
}

base::StatusCode ApplDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  // Pages are destroyed before the layers, so each page's SideDestruct can still find the layer
  // pages it named. The later calls clear what is left, and the sequence number is reset last
  // because no page is current any more.
  DestroyAll(context, &instance->typeState);
  DestroyAll(context, &context->pageForegroundLayers);
  DestroyAll(context, &context->pageBackgroundLayers);
  DestroyAll(context, &context->backgroundLayer);
  DestroyAll(context, &context->foregroundLayer);
  context->currentPageSequence = 0;
  return base::kSuccess;
}

base::StatusCode ApplPaint(ElementInstance*, PresentationContext* context, qdk::QdkObject*, ViewSurface* view,
                           const PixelRect& clip) {
  PaintLayers(context, clip, true);
  // The grid is drawn after all layers and therefore lies on top of them, limited to the same
  // clip. It needs a hosted presentation and a view that carries a grid.
  if (context->source == kSourceHosted && view != nullptr && view->grid != nullptr) {
    render::PixelSurface s = ViewPixels(view);
    render::RasterRect c{clip.x, clip.y, clip.width, clip.height};
    render::DrawDotGrid(&s, static_cast<const render::DotGrid*>(view->grid), &c);
  }
  return base::kSuccess;
}

base::StatusCode ApplHide(ElementInstance*, PresentationContext* context, const PixelRect& clip) {
  PaintLayers(context, clip, false);
  return base::kSuccess;
}

// Bit n of mask0 stands for property n. This half hides and destroys the pages of the layer
// concerned; ApplPropertyChanged then fills the emptied array from the list in the element's
// chunk.
base::StatusCode ApplPropertyChanging(ElementInstance*, PresentationContext* context, uint32_t mask0, uint32_t) {
  if ((mask0 & (1u << kApplBackgroundPages)) != 0) ClearLayerPages(context, &context->backgroundLayer);
  if ((mask0 & (1u << kApplForegroundPages)) != 0) ClearLayerPages(context, &context->foregroundLayer);
  return base::kSuccess;
}

base::StatusCode ApplPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  if ((mask0 & (1u << kApplForegroundPages)) != 0) {
    AddLayerPages(context, &context->foregroundLayer, qdk::QueryTagParamExists(instance->chunk, kApplForegroundPages));
  }
  if ((mask0 & (1u << kApplBackgroundPages)) != 0) {
    AddLayerPages(context, &context->backgroundLayer, qdk::QueryTagParamExists(instance->chunk, kApplBackgroundPages));
  }
  return base::kSuccess;
}

base::StatusCode NoPalette(ElementInstance*, PresentationContext*, int32_t*) { return base::kNotImpl; }
base::StatusCode NoMethods(ElementInstance*, const char**, const ScriptMethodEntry**) { return base::kNotImpl; }

std::string g_languageName;  // the getter's text, valid until the next call

int32_t GetLanguage(PresentationContext* context, ElementInstance* instance, uintptr_t* value) {
  const uint8_t* list = qdk::QueryTagParamExists(instance->chunk, kApplLanguages);
  if (list == nullptr) return -1;
  std::vector<std::string> names = ListNames(list);
  size_t slot = GetViewSetting(context, kViewLanguage);
  // A slot beyond the list gives an empty text rather than an error; with three names that is slot
  // 3 and up. Only a missing list returns -1.
  g_languageName = slot < names.size() ? names[slot] : std::string();
  *value = reinterpret_cast<uintptr_t>(g_languageName.c_str());
  return 0;
}

int32_t SetLanguage(PresentationContext* context, ElementInstance* instance, uintptr_t value) {
  const char* name = reinterpret_cast<const char*>(value);
  std::vector<std::string> names = ListNames(qdk::QueryTagParamExists(instance->chunk, kApplLanguages));
  // The comparison is exact, including case. A null name skips the loop and ends in
  // kMsgBadLanguage, as does a zero result from SetViewSetting.
  for (size_t i = 0; name != nullptr && i < names.size(); ++i) {
    if (names[i] == name) return SetViewSetting(context, kViewLanguage, i, 0) != 0 ? 0 : kMsgBadLanguage;
  }
  return kMsgBadLanguage;
}

// Counts directory entries, so pages flagged as foreground or background are included although
// ChooseStartPage passes over them.
int32_t GetCount(PresentationContext* context, ElementInstance*, uintptr_t* value) {
  *value = static_cast<uintptr_t>(context->lastPageIndex + 1);
  return 0;
}

int32_t GetStyle(PresentationContext*, ElementInstance*, uintptr_t* value) {
  *value = 0;
  return 0;
}

int32_t SetStyle(PresentationContext* context, ElementInstance*, uintptr_t value) {
  if (context->window != nullptr) {
    GetWindowPlatform().sendMessage(context->window, PM_SET_EXIT_FLAGS, 0, static_cast<intptr_t>(value));
  }
  return 0;
}

// The names pair with kApplProperties by position, so a new property needs its name and its entry
// at the same place. The literal's own closing zero supplies the empty name that ends the list.
const char kApplPropertyNames[] = "version\0author\0creationdate\0language\0count\0style\0width\0height\0";
// Stored entries name the tag and property to use and need no functions. Computed ones carry a
// getter and, where the value can be set, a setter; count has none.
const ScriptPropertyEntry kApplProperties[] = {
    {kPropStored | kValNumber, qdk::kTagAPPL, kApplVersion, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValText, qdk::kTagAPPL, kApplAuthor, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValText, qdk::kTagAPPL, kApplCreationDate, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropComputed | kValText, qdk::kTagAPPL, 0, 0, GetLanguage, SetLanguage, nullptr, nullptr},
    {kPropComputed | kValNumber, qdk::kTagAPPL, 0, 0, GetCount, nullptr, nullptr, nullptr},
    {kPropComputed | kValNumber, qdk::kTagAPPL, 0, 0, GetStyle, SetStyle, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagAPPL, kApplPageWidth, 0, nullptr, nullptr, nullptr, nullptr},
    {kPropStored | kValNumber, qdk::kTagAPPL, kApplPageHeight, 0, nullptr, nullptr, nullptr, nullptr},
};

base::StatusCode ApplGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kApplPropertyNames;
  if (entries != nullptr) *entries = kApplProperties;
  return base::kSuccess;
}

base::StatusCode ApplShowWindow(PresentationContext* context, ElementInstance*) {
  GetViewPlatform().showWindow(context->window, true);
  return base::kSuccess;
}
base::StatusCode ApplHideWindow(PresentationContext* context, ElementInstance*) {
  GetViewPlatform().showWindow(context->window, false);
  return base::kSuccess;
}
base::StatusCode ApplEnableWindow(PresentationContext* context, ElementInstance*) {
  GetViewPlatform().enableWindow(context->window, true);
  return base::kSuccess;
}
base::StatusCode ApplDisableWindow(PresentationContext* context, ElementInstance*) {
  GetViewPlatform().enableWindow(context->window, false);
  return base::kSuccess;
}

// --- SIDE ---

void AddOwnLayers(PresentationContext* context, const qdk::QdkObject* chunk) {
  AddLayerPages(context, &context->pageForegroundLayers, qdk::QueryTagParamExists(chunk, kSideForegroundPages));
  AddLayerPages(context, &context->pageBackgroundLayers, qdk::QueryTagParamExists(chunk, kSideBackgroundPages));
}

// Removal goes by name and touches only the two per-page arrays, so a page of the same name in the
// presentation's own layers stays.
void RemoveOwnLayers(PresentationContext* context, const qdk::QdkObject* chunk) {
  RemoveLayerPages(context, &context->pageForegroundLayers, qdk::QueryTagParamExists(chunk, kSideForegroundPages));
  RemoveLayerPages(context, &context->pageBackgroundLayers, qdk::QueryTagParamExists(chunk, kSideBackgroundPages));
}

// What SideConstruct hands to BuildChild. The array is passed by the address of its variable so
// that creation can update it; copy is false when the objects are to be used inside the host's
// chunk.
struct ChildBuild {
  PresentationContext* context;
  void** children;
  bool copy;
};

int32_t BuildChild(uint8_t* entry, int32_t, void* user) {
  auto* b = static_cast<ChildBuild*>(user);
  // The size comes from the object's header. SideConstruct validates the whole page chunk before
  // the walk, so this value can be used for the copy.
  uint32_t size = base::LoadLe32(entry + 4);
  void* chunk = b->copy ? base::CopyDataMem(entry, 0, static_cast<int32_t>(size)) : entry;
  // A child that cannot be copied is left out and the walk goes on with the next one.
  if (chunk == nullptr) return 1;
  bool adopted = false;
  CreateElementInstance(b->context, chunk, b->children, 0, nullptr, &adopted);
  // An adopted chunk belongs to the new element. One that was not adopted is freed here if it is a
  // copy; a chunk inside the page is never freed on its own.
  if (!adopted && b->copy) base::OwnFreeMem(chunk);
  return 1;
}

base::StatusCode SideConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                               uint64_t objectsOffset) {
  // This is where layer building can nest: each page named here is built completely, its own
  // layers included, before the children of this page.
  AddOwnLayers(context, chunk);
  instance->typeState = base::OwnAllocMem(0);
  if (instance->typeState == nullptr) return base::kErrorOutOfMemory;
  // A non-zero offset means the objects are loaded through LoadPageObjects instead of being taken
  // from this chunk. Its result is not consulted, so the page stands with whatever was loaded.
  // Layer pages are created with offset 0 and take the path below.
  if (objectsOffset != 0) {
    LoadPageObjects(context, objectsOffset, &instance->typeState);
    return base::kSuccess;
  }
  const uint8_t* objects = qdk::QueryTagParamExists(chunk, qdk::kSideObjects);
  // A page without objects, or with a damaged chunk, is still a valid element with no children,
  // hence success. Validation must come before the walk, because BuildChild reads sizes from the
  // entries.
  if (objects == nullptr || qdk::ValidateQdkObject(chunk, qdk::QdkSizeOf(chunk)) != base::kSuccess)
    return base::kSuccess;
  ChildBuild build{context, &instance->typeState, !HostOwned(context)};
  qdk::ProcessTagList(objects, BuildChild, &build);
  return base::kSuccess;
}

base::StatusCode SideDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk) {
  // A page that left the tree during a walk took its layer pages with it; those of the page now
  // current must stay.
  if ((instance->flags & kElemLeftPage) == 0) RemoveOwnLayers(context, chunk);
  DestroyAll(context, &instance->typeState);
  return base::kSuccess;
}

base::StatusCode SidePaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*, ViewSurface*,
                           const PixelRect& clip) {
  // Children are painted in array order, so a later one covers an earlier one. The count is read
  // again each round because showing an element may change the array.
  for (int32_t i = 0; i < ElementCount(instance->typeState); ++i) {
    ShowElement(context, ElementAt(instance->typeState, i), &clip);
  }
  return base::kSuccess;
}

base::StatusCode SideHide(ElementInstance* instance, PresentationContext* context, const PixelRect& clip) {
  for (int32_t i = 0; i < ElementCount(instance->typeState); ++i) {
    HideElement(context, ElementAt(instance->typeState, i), &clip);
  }
  return base::kSuccess;
}

base::StatusCode SidePropertyChanging(ElementInstance*, PresentationContext* context, uint32_t mask0, uint32_t) {
  if ((mask0 & ((1u << kSideForegroundPages) | (1u << kSideBackgroundPages))) != 0) {
    ClearLayerPages(context, &context->pageForegroundLayers);
    ClearLayerPages(context, &context->pageBackgroundLayers);
  }
  return base::kSuccess;
}

base::StatusCode SidePropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  if ((mask0 & (1u << kSideForegroundPages)) != 0) {
    AddLayerPages(context, &context->pageForegroundLayers,
                  qdk::QueryTagParamExists(instance->chunk, kSideForegroundPages));
  }
  if ((mask0 & (1u << kSideBackgroundPages)) != 0) {
    AddLayerPages(context, &context->pageBackgroundLayers,
                  qdk::QueryTagParamExists(instance->chunk, kSideBackgroundPages));
  }
  return base::kSuccess;
}

int32_t GetChildCount(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  *value = static_cast<uintptr_t>(ElementCount(instance->typeState));
  return 0;
}

const char kSidePropertyNames[] = "count\0";
const ScriptPropertyEntry kSideProperties[] = {
    {kPropComputed | kValNumber, qdk::kTagSIDE, 0, 0, GetChildCount, nullptr, nullptr, nullptr},
};

base::StatusCode SideGetProperties(ElementInstance*, const char** names, const ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kSidePropertyNames;
  if (entries != nullptr) *entries = kSideProperties;
  return base::kSuccess;
}

// Returns 1 even when the callback stopped the walk, so a caller that must know has to record it
// through user. The reverse walk reports a stop with 0.
int32_t SideForEachChild(ElementInstance* instance, ChildCallback callback, void* user) {
  if (instance == nullptr || callback == nullptr) return 1;
  for (int32_t i = 0; i < ElementCount(instance->typeState); ++i) {
    if (callback(ElementAt(instance->typeState, i), user) == 0) break;
  }
  return 1;
}

int32_t SideForEachChildReverse(ElementInstance* instance, ChildCallback callback, void* user) {
  if (instance == nullptr || callback == nullptr) return 1;
  for (int32_t i = ElementCount(instance->typeState) - 1; i >= 0; --i) {
    // A callback may remove children. If five shrink to two while index 4 is handled, indexes 3
    // and 2 are passed over and the walk resumes at 1.
    if (i >= ElementCount(instance->typeState)) continue;
    if (callback(ElementAt(instance->typeState, i), user) == 0) return 0;
  }
  return 1;
}

const ElementType kApplType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, ApplConstruct, ApplDestruct, ApplPaint, ApplHide, DefaultSettingChanged, nullptr,
     DefaultAfterPresent, DefaultResized, ApplPropertyChanging, ApplPropertyChanged, NoPalette, NoMethods,
     ApplGetProperties},
};

const ElementType kSideType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, SideConstruct, SideDestruct, SidePaint, SideHide, DefaultSettingChanged, nullptr,
     DefaultAfterPresent, DefaultResized, SidePropertyChanging, SidePropertyChanged, NoPalette, NoMethods,
     SideGetProperties},
};

const WindowInterface kApplWindow = {
    {0, 0, 0}, ApplShowWindow, ApplHideWindow, ApplEnableWindow, ApplDisableWindow, nullptr,
};

const ChildInterface kSideChildren = {{0, 0, 0, 0, 0}, SideForEachChild, SideForEachChildReverse};

// The tables end with a zero tag. The UNIV pointer stays null here because its address comes from
// a function call; PlayerTables fills it in on its own copy.
const ClassTableEntry kPlayerTypes[] = {{qdk::kTagAPPL, &kApplType}, {qdk::kTagSIDE, &kSideType},
                                        {qdk::kTagUNIV, nullptr},    {qdk::kTagTEXT, &kTextType},
                                        {qdk::kTagIMAG, &kImagType}, {0, nullptr}};
// The order differs from kPlayerTypes: UNIV comes first here and third there. PlayerTables depends
// on both positions.
const ClassTableEntry kPlayerMethods[] = {{qdk::kTagUNIV, nullptr},
                                          {qdk::kTagAPPL, &kApplType.methods},
                                          {qdk::kTagSIDE, &kSideType.methods},
                                          {qdk::kTagTEXT, &kTextType.methods},
                                          {qdk::kTagIMAG, &kImagType.methods},
                                          {0, nullptr}};
// This table and the two after it list only the tags that have such an interface, so their lengths
// are independent of the type table.
const ClassTableEntry kPlayerWindows[] = {{qdk::kTagAPPL, &kApplWindow}, {0, nullptr}};
const ClassTableEntry kPlayerChildren[] = {{qdk::kTagSIDE, &kSideChildren}, {0, nullptr}};
const ClassTableEntry kPlayerInputs[] = {{qdk::kTagTEXT, &kTextInput}, {qdk::kTagIMAG, &kImagInput}, {0, nullptr}};

struct PlayerTables {
  // Six with the closing entry. The assertion matters because one loop copies both tables using
  // this count.
  static constexpr int kEntries = sizeof(kPlayerTypes) / sizeof(kPlayerTypes[0]);
  static_assert(kEntries == sizeof(kPlayerMethods) / sizeof(kPlayerMethods[0]), "one method table per type");
  ClassTableEntry types[kEntries];
  ClassTableEntry methods[kEntries];
  ElementTables tables;
  PlayerTables() {
    for (int i = 0; i < kEntries; ++i) {
      types[i] = kPlayerTypes[i];
      methods[i] = kPlayerMethods[i];
    }
    // Index 2 and index 0 are the UNIV rows of the two source tables; reordering either table
    // requires changing these numbers.
    types[2].pointer = &UnivElementType();
    methods[0].pointer = &UnivElementType().methods;
    // The result points into this object's own arrays, so the object must stay where it was built;
    // a copy would still refer to the arrays of the original.
    tables = ElementTables{types, methods, kPlayerWindows, kPlayerChildren, kPlayerInputs};
  }
};

}  // namespace

const ElementType& ApplElementType() { return kApplType; }
const ElementType& SideElementType() { return kSideType; }
const WindowInterface& ApplWindowInterface() { return kApplWindow; }
const ChildInterface& SideChildInterface() { return kSideChildren; }

const ElementTables& PlayerElementTables() {
  // Built on the first call, which makes UnivElementType() run then rather than during static
  // start-up, and kept until the program ends, so the returned reference stays valid.
  static const PlayerTables tables;
  return tables.tables;
}

// Prefers the start page named in the chunk and otherwise takes the first directory entry that is
// not a layer page. With Back (background), Intro and Menu, a start page missing from the
// directory gives Intro and index 1. A named page is accepted whatever its flags. After a failure
// past the argument checks, name is empty and index is -1.
bool ChooseStartPage(PresentationContext* context, const void* applChunk, char* name, uint32_t size, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (context == nullptr || name == nullptr || size == 0) return false;
  name[0] = 0;
  std::string chosen = TextOf(qdk::QueryTagParamExists(applChunk, kApplStartPage));
  int32_t at = chosen.empty() ? -1 : FindPageIndex(context, chosen.c_str());
  if (at < 0) {
    chosen.clear();
    struct Pick {
      std::string name;
      int32_t index = -1;
    } pick;
    if (context->pageDirectory != nullptr) {
      qdk::ProcessDescList(
          context->pageDirectory,
          [](uint8_t* entry, int32_t i, void* user) -> int32_t {
            auto* p = static_cast<Pick*>(user);
            // An entry without flags counts as an ordinary page and can be picked.
            const uint8_t* flags = qdk::QueryDescParamExists(entry, kPageEntryFlags, qdk::kDescPageEntry);
            if (flags != nullptr && (base::LoadLe32(flags) & (kPageFlagForeground | kPageFlagBackground)) != 0)
              return 1;
            p->name = TextOf(qdk::QueryDescParamExists(entry, kPageEntryName, qdk::kDescPageEntry));
            p->index = i;
            // Ends the walk at the first ordinary page, even one without a name; the test further
            // down then reports failure instead of trying the next entry.
            return 0;
          },
          &pick);
    }
    chosen = pick.name;
    at = pick.index;
  }
  // The name needs room for its closing zero: a buffer of 260 takes at most 259 characters, and a
  // longer name fails rather than being cut.
  if (at < 0 || chosen.empty() || chosen.size() >= size) return false;
  std::memcpy(name, chosen.c_str(), chosen.size() + 1);
  if (index != nullptr) *index = at;
  return true;
}

base::StatusCode ReportStartPage(PresentationContext* context) {
  constexpr uint32_t kErrorTitle = 20001;  // the title of the engine's error boxes
  if (context == nullptr || context->presentationChunk == nullptr) return base::kSuccess;
  std::string named = TextOf(qdk::QueryTagParamExists(context->presentationChunk, kApplStartPage));
  bool reported = false;
  // A named page that is missing is reported even when a substitute is already showing; the
  // function then still returns success.
  if (!named.empty() && FindPageIndex(context, named.c_str()) < 0) {
    ShowErrorBox(context, kErrorTitle, kMsgPageMissing, named.c_str());
    reported = true;
  }
  if (context->currentPageSequence != 0) return base::kSuccess;
  // A page was chosen, yet none became current, so it could not be built. If the named page was
  // missing as well, the user sees two boxes and the result is the read error.
  if (context->currentPageName != nullptr && context->currentPageName[0] != 0) {
    ShowErrorBox(context, kErrorTitle, kMsgPageReadError);
    return kMsgPageReadError;
  }
  // The flag prevents a second box about the same missing page; without a start page name the box
  // is shown here with an empty name.
  if (!reported) ShowErrorBox(context, kErrorTitle, kMsgPageMissing, named.c_str());
  return kMsgPageMissing;
}

ElementInstance* AddLayerPage(PresentationContext* context, void** array, const char* name) {
  if (context == nullptr || array == nullptr || *array == nullptr || name == nullptr) return nullptr;
  int32_t index = FindPageIndex(context, name);
  if (index < 0 || InLayers(context, index)) return nullptr;
  // A long chain of pages, each naming the next as its layer, would otherwise recurse as deep as
  // the chain. Beyond the limit the page is simply left out.
  if (g_layerDepth >= kMaxLayerDepth) return nullptr;
  void* chunk = ReadWholePage(context, name, index);
  if (chunk == nullptr) return nullptr;
  // Built as every page is: a sequence number (so walks and scripts can find it again), the chunk's
  // flags, and its onConstruct script.
  ++g_layerDepth;
  ElementInstance* page = nullptr;
  bool adopted = false;
  CreateElementInstance(context, chunk, array, 0, &page, &adopted);
  --g_layerDepth;
  if (!adopted && !HostOwned(context)) base::OwnFreeMem(chunk);
  return page;
}

int32_t AddLayerPages(PresentationContext* context, void** array, const uint8_t* list) {
  if (list == nullptr) return 0;
  int32_t added = 0;
  // The names are copied out before the first page is built, so the list's memory is not read
  // again while pages are being created. Names that are unknown or already in a layer add nothing
  // to the count.
  for (const std::string& name : ListNames(list))
    added += AddLayerPage(context, array, name.c_str()) != nullptr ? 1 : 0;
  return added;
}

int32_t RemoveLayerPages(PresentationContext* context, void** array, const uint8_t* list) {
  if (context == nullptr || array == nullptr || list == nullptr) return 0;
  int32_t removed = 0;
  for (const std::string& name : ListNames(list)) {
    for (int32_t i = 0; i < ElementCount(*array); ++i) {
      ElementInstance* page = ElementAt(*array, i);
      if (PageName(page) != name) continue;
      HideElement(context, page, nullptr);
      // Fetched again because hiding may have changed the array; the earlier pointer must not be
      // used for the destruction.
      page = ElementAt(*array, i);
      if (page != nullptr && DestroyElementInstance(context, page, array) == base::kSuccess) ++removed;
      // One page is removed per listed name, and stopping here avoids going on with an index into
      // an array that has just shrunk.
      break;
    }
  }
  return removed;
}

void ClearLayerPages(PresentationContext* context, void** array) {
  if (context == nullptr || array == nullptr) return;
  // All pages are hidden while they still exist, and only then does DestroyAll take them out of
  // the array.
  for (int32_t i = 0; i < ElementCount(*array); ++i) HideElement(context, ElementAt(*array, i), nullptr);
  DestroyAll(context, array);
}

}  // namespace engine
