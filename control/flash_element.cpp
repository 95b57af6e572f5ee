/*
 * Hosts a Flash control in an element through the function table g_platform, whose entries may be
 * null and are tested before use. FlshConstruct creates a site, connects the control and feeds it
 * the movie as a stream, embedded in the chunk or built from a linked file. Painting, placing and
 * the script methods reach the control through the site in the instance's FlashState, and do
 * nothing without one. A change of the movie property tears the control down beforehand and builds
 * it again afterwards. FlshClassInit must have loaded the module before an element can be
 * constructed.
 */
#include "control/flash_element.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"

namespace control {

namespace {

constexpr uint32_t kPropFlags = qdk::ids::kFlshProp11;
constexpr uint32_t kPropStorage = qdk::ids::kFlshProp12;
constexpr uint32_t kPropMovie = qdk::ids::kFlshProp13;
// One bit per property id, as in the two change masks, so the id has to be below 32.
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }

const FlashPlatform kNoFlashPlatform{};
// Not null at any time, as SetFlashPlatform puts the empty table in place of null; the code tests
// the entries, not the table.
const FlashPlatform* g_platform = &kNoFlashPlatform;
void* g_module = nullptr;  // the control's module, process-wide

FlashState* StateOf(engine::ElementInstance* instance) { return static_cast<FlashState*>(instance->typeState); }

// The site of an element with control, else null.
void* SiteOf(engine::ElementInstance* instance) {
  FlashState* state = instance != nullptr ? StateOf(instance) : nullptr;
  return state != nullptr ? state->site : nullptr;
}

// --- Class start and end ---

base::StatusCode FlshClassInit() {
  // The function reports 1 even when the module did not load; g_module then stays null and
  // FlshConstruct fails for each element.
  if (g_module == nullptr && g_platform->loadModule != nullptr) g_module = g_platform->loadModule();
  return 1;
}

void FlshClassTerm() {
  if (g_module != nullptr && g_platform->freeModule != nullptr) g_platform->freeModule(g_module);
  g_module = nullptr;
}

// --- Construction and destruction ---

// The movie block of a linked file named by property 13; null when the name is missing or the file
// cannot be fetched.
void* FetchLinkedMovie(engine::PresentationContext* context, const qdk::QdkObject* chunk) {
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropMovie);
  if (property == nullptr) return nullptr;
  const char* text = reinterpret_cast<const char*>(property + 4);
  // The property's length bounds the search for the end of the name, so a name without a zero does
  // not run past its data.
  const std::string name(text, strnlen(text, base::LoadLe32(property)));
  void* file = nullptr;
  uint32_t size = 0;
  if (name.empty() || engine::LoadLinkedFile(context, name.c_str(), &file, &size) != base::kSuccess) {
    base::OwnFreeMem(file);
    return nullptr;
  }
  return BuildFlashMovieBlock(file, size);
}

// Releases the site and frees the movie block; the state stays, zeroed.
base::StatusCode FlshDestruct(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*) {
  FlashState* state = StateOf(instance);
  if (state == nullptr) return 1;
  if (state->site != nullptr && g_platform->releaseSite != nullptr) g_platform->releaseSite(state->site);
  // Clearing both pointers keeps a second call from releasing them twice, such as one after
  // FlshConstruct has already cleaned up a failed start.
  state->site = nullptr;
  base::OwnFreeMem(state->movieBlock);
  state->movieBlock = nullptr;
  return 1;
}

// The steps after the site exists: the linked movie, the connection, the movie loaded, the flags.
bool ConnectAndLoad(engine::PresentationContext* context, engine::ElementInstance* instance, FlashState* state,
                    qdk::QdkObject* chunk) {
  const FlashPlatform& p = *g_platform;
  // Fetched first, so that a missing file fails before the control is connected. The block stays
  // in the state, where FlshDestruct finds it even if a later step fails.
  if (qdk::QueryTagParamDefault(chunk, kPropStorage, 0) == kFlashStorageLinked) {
    state->movieBlock = FetchLinkedMovie(context, chunk);
    if (state->movieBlock == nullptr) return false;
  }
  if (p.connectFlashControl == nullptr || p.connectFlashControl(state->site, instance->rect) != base::kSuccess)
    return false;
  // The blob is borrowed from the chunk or the movie block and the stream is a local, so loadMovie
  // must be done with the stream when it returns.
  FlashStream stream{FlashMovieBlob(chunk, state->movieBlock), 0};
  if (p.loadMovie == nullptr || p.loadMovie(state->site, &stream) != base::kSuccess) return false;
  // A control without the automation interface keeps its own flags.
  if (p.applySwitches != nullptr) {
    p.applySwitches(state->site, FlashSwitchesOf(qdk::QueryTagParamDefault(chunk, kPropFlags, kFlashDefaultFlags)));
  }
  return true;
}

base::StatusCode FlshConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject* chunk, uint64_t) {
  if (g_module == nullptr || g_platform->createSite == nullptr) return base::kFail;
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(FlashState));
    if (instance->typeState == nullptr) return base::kFail;
  }
  FlashState* state = StateOf(instance);
  // Wipes the old pointers without releasing them, so an earlier site and movie block must have
  // gone through FlshDestruct before this point.
  std::memset(state, 0, sizeof *state);
  state->window = context != nullptr ? context->window : nullptr;
  state->site = g_platform->createSite(g_module, state->window);
  if (state->site == nullptr) return base::kFail;
  // On failure the state stays with the instance, its site cleared; SiteOf then answers null, and
  // painting and scripts pass over the element.
  if (!ConnectAndLoad(context, instance, state, chunk)) {
    FlshDestruct(instance, context, chunk);
    return base::kFail;
  }
  return base::kSuccess;
}

// --- Painting and placing ---

base::StatusCode FlshPaint(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*,
                           engine::ViewSurface* view, const engine::PixelRect& clip) {
  void* site = SiteOf(instance);
  if (site == nullptr || view == nullptr) return base::kSuccess;
  const FlashPlatform& p = *g_platform;
  if (p.setFlashObjectRects != nullptr) p.setFlashObjectRects(site, instance->rect);
  const engine::PixelRect& e = instance->rect;
  const render::RasterRect element{e.x, e.y, e.width, e.height};
  const render::RasterRect surface{view->rect.x, view->rect.y, view->rect.width, view->rect.height};
  const render::RasterRect cut{clip.x, clip.y, clip.width, clip.height};
  render::RasterRect inside, area;
  if (render::IntersectRects(&inside, &element, &surface) == 0 || render::IntersectRects(&area, &inside, &cut) == 0 ||
      area.width <= 0 || area.height <= 0 || p.draw == nullptr) {
    return base::kSuccess;
  }
  // The whole movie over the element's rectangle, drawn only where the area lets it.
  p.draw(site, view->memoryDc, instance->rect, engine::PixelRect{area.x, area.y, area.width, area.height});
  return base::kSuccess;
}

base::StatusCode FlshHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}

base::StatusCode FlshAfterPresent(engine::ElementInstance* instance, engine::PresentationContext*) {
  void* site = SiteOf(instance);
  if (site != nullptr && g_platform->activate != nullptr) {
    g_platform->activate(site, StateOf(instance)->window, instance->rect);
  }
  return base::kSuccess;
}

base::StatusCode FlshPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t mask0, uint32_t mask1) {
  if (context == nullptr) return base::kInvalidArg;
  // The whole control goes, state included, because the movie is loaded only on the way through
  // FlshConstruct. Until FlshPropertyChanged builds it again typeState is null, and SiteOf answers
  // null.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) {
    FlshDestruct(instance, context, instance->chunk);
    base::OwnFreeMem(instance->typeState);
    instance->typeState = nullptr;
  }
  return base::kSuccess;
}

base::StatusCode FlshPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t mask0, uint32_t mask1) {
  // The result is dropped: if the new movie cannot be loaded the change still counts as done, and
  // the element has no control.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) FlshConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

// --- Scripts ---

// One automation call of an element with control (nothing without context or site); always 0.
int32_t CallControl(engine::PresentationContext* context, engine::ElementInstance* instance, FlashCall operation,
                    int32_t argument = 0) {
  void* site = SiteOf(instance);
  if (context == nullptr || site == nullptr || g_platform->call == nullptr) return 0;
  int32_t out = 0;
  g_platform->call(site, operation, argument, &out);
  return 0;
}

// Plays only an element that is shown.
int32_t FlshStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  if ((instance->flags & engine::kElemShown) == 0) return 0;
  return CallControl(context, instance, FlashCall::kPlay);
}

int32_t FlshStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  return CallControl(context, instance, FlashCall::kStop);
}

int32_t FlshReset(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  return CallControl(context, instance, FlashCall::kRewind);
}

int32_t FlshReload(engine::PresentationContext*, void*, engine::ElementInstance*, void* const*) { return 0; }

int32_t FlshSeek(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const* args) {
  void* site = SiteOf(instance);
  if (context == nullptr || site == nullptr || g_platform->call == nullptr) return 0;
  int32_t total = 0;
  // The total is needed first to limit the target; a control that cannot report it is not moved.
  if (g_platform->call(site, FlashCall::kTotalFrames, 0, &total) != base::kSuccess) return 0;
  const int32_t* frame = args != nullptr ? static_cast<const int32_t*>(args[0]) : nullptr;
  return CallControl(context, instance, FlashCall::kGotoFrame, FlashSeekTarget(frame, total));
}

int32_t FlshGetFrames(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t* value) {
  if (value == nullptr) return 0;
  *value = 0;
  void* site = SiteOf(instance);
  if (context == nullptr || site == nullptr || g_platform->call == nullptr) return 0;
  int32_t frames = 0;
  if (g_platform->call(site, FlashCall::kTotalFrames, 0, &frames) == base::kSuccess) {
    *value = static_cast<uintptr_t>(static_cast<intptr_t>(frames));
  }
  return 0;
}

// The names pair with kMethods by position, so a new method goes into both at the same place. The
// literal's own closing zero leaves an empty name at the end.
const char kMethodNames[] = "start\0stop\0reset\0reload\0seek\0";
const engine::ScriptMethodEntry kMethods[] = {
    {0, FlshStart, 0, {}},
    {0, FlshStop, 0, {}},
    {0, FlshReset, 0, {}},
    {0, FlshReload, 0, {}},
    {0, FlshSeek, 1, {engine::kArgNumber}},
};

const char kPropertyNames[] = "source\0frames\0";
// `source` lives in the chunk under kPropMovie, the property whose change rebuilds the control;
// `frames` is not stored and comes from FlshGetFrames.
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValText, qdk::kTagFLSH, kPropMovie, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, qdk::kTagFLSH, 0, 0, FlshGetFrames, nullptr, nullptr, nullptr},
};

base::StatusCode FlshGetMethods(engine::ElementInstance*, const char** names,
                                const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMethodNames;
  if (entries != nullptr) *entries = kMethods;
  return base::kSuccess;
}

base::StatusCode FlshGetProperties(engine::ElementInstance*, const char** names,
                                   const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// Showing, hiding, enabling and disabling leave the control alone; a move places it anew.
base::StatusCode FlshShowWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode FlshHideWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode FlshEnableWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode FlshDisableWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode FlshMoveWindow(engine::PresentationContext* context, engine::ElementInstance* instance) {
  // Places the control by instance->rect, so the new rectangle must be stored before this call.
  // The two functions take their arguments in opposite order.
  return FlshAfterPresent(instance, context);
}

// The null before FlshGetMethods is the palette query, which FlashElementType fills in a copy;
// hand out that copy, not this constant.
const engine::ElementType kFlashType = {
    {0, 0, 0},
    FlshClassInit,
    FlshClassTerm,
    {nullptr, 0, 0, FlshConstruct, FlshDestruct, FlshPaint, FlshHide, engine::DefaultSettingChanged, nullptr,
     FlshAfterPresent, engine::DefaultResized, FlshPropertyChanging, FlshPropertyChanged, nullptr, FlshGetMethods,
     FlshGetProperties},
};

const engine::WindowInterface kFlashWindow = {
    {0, 0, 0}, FlshShowWindow, FlshHideWindow, FlshEnableWindow, FlshDisableWindow, FlshMoveWindow,
};

}  // namespace

const FlashPlatform& GetFlashPlatform() { return *g_platform; }
void SetFlashPlatform(const FlashPlatform* platform) {
  // Keeps the pointer, so the table must outlive its use. Set it while no module or site exists,
  // since both are released through whichever table is current.
  g_platform = platform != nullptr ? platform : &kNoFlashPlatform;
}

const engine::ElementType& FlashElementType() {
  // The base type's palette query (no palette) fills the slot.
  static const engine::ElementType type = [] {
    engine::ElementType t = kFlashType;
    t.methods.queryPalette = engine::UnivElementType().methods.queryPalette;
    return t;
  }();
  return type;
}

const engine::WindowInterface& FlashWindowInterface() { return kFlashWindow; }

FlashSwitches FlashSwitchesOf(uint32_t flags) {
  auto flag = [flags](uint32_t bit) { return (flags & bit) != 0 ? kFlashTrue : kFlashFalse; };
  return FlashSwitches{flag(kFlashPlaying), flag(kFlashLoop), flag(kFlashMenu)};
}

// Takes over `file` in each case: it ends up in the returned block or is freed here. A size that
// differs from the block's own is refused.
void* BuildFlashMovieBlock(void* file, uint32_t size) {
  if (file == nullptr || size > kFlashMaxLinkedMovie || base::OwnMemSize(file) != static_cast<int32_t>(size)) {
    base::OwnFreeMem(file);
    return nullptr;
  }
  uint8_t prefix[kFlashBlockPrefix];
  // This length leaves out its own four bytes, which is the form ReadFlashStream expects and an
  // embedded property has too. A 1000 byte file gets 1000 + kFlashStreamHeader here and plain 1000
  // in the third word.
  base::StoreLe32(prefix, size + kFlashStreamHeader);
  base::StoreLe32(prefix + 4, kFlashStreamMagic);
  base::StoreLe32(prefix + 8, size);
  void* block = base::InsertDataMem(file, 0, prefix, kFlashBlockPrefix);
  if (block == nullptr) base::OwnFreeMem(file);
  return block;
}

const uint8_t* FlashMovieBlob(const qdk::QdkObject* chunk, const void* movieBlock) {
  // Both sources start with a four byte length, so the reader need not know which one it has. An
  // unknown storage value gives null, which ReadFlashStream treats as the end.
  switch (qdk::QueryTagParamDefault(chunk, kPropStorage, 0)) {
    case kFlashStorageEmbedded: return qdk::QueryTagParamExists(chunk, kPropMovie);
    case kFlashStorageLinked: return static_cast<const uint8_t*>(movieBlock);
    default: return nullptr;
  }
}

base::StatusCode ReadFlashStream(FlashStream* stream, void* buffer, uint32_t size, uint32_t* count) {
  if (stream == nullptr || buffer == nullptr) return kFlashReadBadPointer;
  if (stream->blob == nullptr) return kFlashReadEnd;
  const uint32_t length = base::LoadLe32(stream->blob);
  // Must precede the subtraction, which would wrap around in unsigned arithmetic if the offset
  // were past the length.
  if (stream->offset >= length) return kFlashReadEnd;
  // With length 1000, offset 900 and size 512 this copies 100 bytes, and the next call reports the
  // end.
  const uint32_t n = std::min(length - stream->offset, size);
  std::memcpy(buffer, stream->blob + 4 + stream->offset, n);
  stream->offset += n;
  // Written only after a copy; on the other results the caller's value stays.
  if (count != nullptr) *count = n;
  return kFlashReadDone;
}

int32_t FlashSeekTarget(const int32_t* frame, int32_t totalFrames) {
  if (frame == nullptr) return 0;
  // The limit of 0 is applied last, so it wins over a negative total. With 120 frames, 500 becomes
  // 120 and -3 becomes 0.
  return std::max(0, std::min(*frame, totalFrames));
}

}  // namespace control
