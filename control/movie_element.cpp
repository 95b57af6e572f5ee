/*
 * Runs the movie element in two ways: a media player that decodes into a frame bitmap, and a video
 * window of the system driven by messages. MoviConstruct chooses by a flag in the chunk and, for
 * the player, swaps the instance's method and window tables, so later calls reach the MoviMpeg
 * functions. Both keep their state behind instance->typeState, with different types, so tables and
 * state must match. Linked files are fetched before any state is touched, because scripts may run
 * meanwhile. A start on an element not yet shown is kept as a flag until after the next
 * presentation, and both ways post PM_PLAY_END at the end.
 */
#include "control/movie_element.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "base/os.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/raster.h"

namespace control {

namespace {

constexpr uint32_t kPropMovie = qdk::ids::kMoviProp11;
constexpr uint32_t kPropFlags = qdk::ids::kMoviProp22;
constexpr uint32_t kPropStorage = qdk::ids::kMoviProp23;
// The id has to be below 32. The callers look for the bit in both mask words.
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }
// The engine palette as GetPalette gives it: version and count, 256 logical entries, then the 256
// 0xAARRGGBB entries the blit reads.
constexpr size_t kPaletteColourTableOffset = 4 + 256 * 4;

// Valid only for elements whose methods are kMpegMethods; MciStateOf reads the same pointer as
// another type.
MovieState* StateOf(engine::ElementInstance* instance) { return static_cast<MovieState*>(instance->typeState); }

// Sources where "start" and "stop" leave the player alone: editing hosts and the uses without a screen.
bool PlaysHere(const engine::PresentationContext* context) {
  return context->source != engine::kSourceHosted && context->source != engine::kSourceNoFile &&
         context->source != engine::kSourceOffscreen;
}

// Rounds up to whole bytes: 15 bits give 2, 24 give 3, 1 gives 1. The minimum of 1 also covers a
// depth of 0.
uint32_t BytesPerPixel(uint32_t bitsPerPixel) { return std::max<uint32_t>(1, (bitsPerPixel + 7) / 8); }

// Falls back to 32 bits while there is no view or the view has no depth yet.
uint32_t ViewBits(const engine::PresentationContext* context) {
  return context->view != nullptr && context->view->bitsPerPixel != 0 ? context->view->bitsPerPixel : 32;
}

// A chunk without the storage property counts as a linked movie.
bool EmbeddedMovie(const qdk::QdkObject* chunk) {
  const uint8_t* storage = qdk::QueryTagParamExists(chunk, kPropStorage);
  return storage != nullptr && base::LoadLe32(storage) != kMovieLinkedFile;
}

// The local path of the element's linked movie (property 11 as a file name), fetched before anything
// of the element's state is touched: the download may let scripts run (engine/element.h). *instance
// is the element again afterwards, null when it is gone or was constructed anew meanwhile. Empty for
// an element without linked movie or a file that could not be fetched.
std::string FetchMovieFile(engine::PresentationContext* context, engine::ElementInstance** instance,
                           const engine::ElementLoad& load) {
  const qdk::QdkObject* chunk = (*instance)->chunk;
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropMovie);
  // These returns come before the fetch, so *instance is unchanged and still valid.
  if (context == nullptr || property == nullptr || EmbeddedMovie(chunk)) return {};
  const char* text = reinterpret_cast<const char*>(property + 4);
  // A copy of its own, because the chunk may change while scripts run during the fetch. The length
  // bounds the search for the terminator.
  const std::string name(text, strnlen(text, base::LoadLe32(property)));
  if (name.empty()) return {};
  char path[base::kMaxPathLength];
  // The outcome is only noted here: the element has to be looked up again even after a failed
  // fetch, as scripts may have run in that case too.
  const bool fetched = engine::LinkedFilePath(context, name.c_str(), path) == base::kSuccess;
  *instance = engine::ResumeElementLoad(context, *instance, load);
  // The path buffer is read only after a successful fetch; before that its content is undefined.
  return fetched && *instance != nullptr ? std::string(path) : std::string();
}

// The movie's bytes: embedded ones copied out of the chunk, or the linked file (fetched already, at
// `path`) opened. false leaves the element without movie.
bool OpenMovie(MovieState* state, qdk::QdkObject* chunk, const std::string& path) {
  // Expects a zeroed state and fills in one source: embedded bytes or file. ReadMovieData later
  // picks between them by kMovieEmbedded.
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropMovie);
  if (property == nullptr) return false;
  const uint32_t length = base::LoadLe32(property);
  if (EmbeddedMovie(chunk)) {
    // Set before the tests below, so an embedded movie that fails here is never read as a file.
    state->storageFlags |= kMovieEmbedded;
    if (length == 0) return false;
    state->embedded = static_cast<uint8_t*>(base::OwnAllocMem(length));
    if (state->embedded == nullptr) return false;
    // The copy lets the player go on reading whatever happens to the chunk. It is freed in
    // MoviMpegDestruct once the player is gone.
    std::memcpy(state->embedded, property + 4, length);
    state->embeddedSize = length;
    return true;
  }
  // Empty when there was no linked movie or FetchMovieFile could not get it.
  if (path.empty()) return false;
  uint32_t error = 0;
  state->file = base::OpenFileSource(path.c_str(), &error);
  return state->file != nullptr;
}

// The frame bitmap in the view's pixel format and the record that describes it to the blit.
bool MakeFrame(MovieState* state, uint32_t bitsPerPixel, const uint8_t* palette) {
  // Rows are padded to 4 bytes: 101 pixels at 3 bytes are 303, plus 3 is 306, with the low two
  // bits cleared 304.
  const uint64_t pitch = (uint64_t{state->videoWidth} * BytesPerPixel(bitsPerPixel) + 3) & ~uint64_t{3};
  // Worked out in 64 bits so that the test below sees a size past 32 bits instead of the
  // allocation getting a cut-off one.
  const uint64_t bytes = pitch * state->videoHeight + kMovieFrameSlack;
  // The zero tests are needed because the slack alone would make an empty picture look like a
  // valid allocation.
  if (state->videoWidth == 0 || state->videoHeight == 0 || bytes > UINT32_MAX) return false;
  state->frameBits = base::OwnAllocMem(static_cast<uint32_t>(bytes));
  if (state->frameBits == nullptr) return false;
  state->pitch = static_cast<uint32_t>(pitch);
  // The frame owns nothing: its pixels belong to the state and its colours lie inside the palette
  // passed in. MoviMpegDestruct clears it when the pixels are freed.
  render::DecodedImage& f = state->frame;
  f.kind = 0;
  f.width = state->videoWidth;
  f.height = state->videoHeight;
  f.stride = state->pitch;
  f.reserved = 1;
  f.bitsPerPixel = static_cast<uint16_t>(bitsPerPixel);
  f.pixels = state->frameBits;
  f.colorTable = palette != nullptr
                     ? reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(palette) + kPaletteColourTableOffset)
                     : nullptr;
  f.flags = render::kImageFlagTopDown;
  f.smoothing = 0;
  return true;
}

base::StatusCode MoviMpegDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                  qdk::QdkObject*);

// Builds the state in a fixed order: fetch, zeroed state, data source, player, palette and size,
// frame. A failure from the data source on goes through MoviMpegDestruct, which frees what exists
// so far and leaves an empty state, reported as success. A state that still holds a player must be
// destructed before this is called, since its pointers are overwritten.
base::StatusCode MoviMpegConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                   qdk::QdkObject* chunk, uint64_t) {
  // Taken before the fetch, so that the element can be matched against it afterwards.
  const engine::ElementLoad load = engine::BeginElementLoad(context, instance);
  const std::string path = FetchMovieFile(context, &instance, load);
  if (instance == nullptr) return base::kSuccess;  // gone, or constructed anew meanwhile
  // Read again, as the chunk passed in may have been replaced while scripts ran.
  chunk = instance->chunk;
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(MovieState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  MovieState* state = StateOf(instance);
  // The block may be fresh from the allocator or left over from a destruct; the tests for null
  // pointers later on rely on the zeros.
  std::memset(state, 0, sizeof *state);
  state->flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0);
  state->window = context != nullptr ? context->window : nullptr;
  // Kept in the state because NotifyMovieEnd gets only the state, not the element.
  state->sequence = instance->sequence;
  // The state is usable at this point, just without a player; everything below needs the context.
  if (context == nullptr) return base::kSuccess;
  if (!OpenMovie(state, chunk, path)) return MoviMpegDestruct(instance, context, chunk);
  // A provisional rectangle: the real size is known only once the player has opened the movie, and
  // MoviMpegAfterPresent sets the place on the screen.
  const media::VideoRect first{0, 0, kMovieInitialSize, kMovieInitialSize};
  // The player gets the state as the context of both callbacks. The data source therefore has to
  // be open already, and the state must stay at its address until the player is destroyed.
  if (media::CreateMoviePlayer(state->window, ReadMovieData, state, NotifyMovieEnd, state, &first, kMoviePlayerFlags,
                               &state->player) != 0) {
    // Whatever a failed creation left in the pointer must not be stopped or destroyed.
    state->player = nullptr;
    return MoviMpegDestruct(instance, context, chunk);
  }
  const uint8_t* palette = nullptr;
  media::VideoRect size{};
  if (media::GetPalette(state->player, &palette) != 0 ||
      media::GetVideoSize(state->player, media::kSizeFieldHeight, &size) != 0) {
    return MoviMpegDestruct(instance, context, chunk);
  }
  // A negative size becomes 0 here, which MakeFrame refuses.
  state->videoWidth = static_cast<uint32_t>(std::max(0, size.width));
  state->videoHeight = static_cast<uint32_t>(std::max(0, size.height));
  // The frame takes the view's depth of this moment; MoviMpegPaint skips a view whose depth has
  // changed since.
  if (!MakeFrame(state, ViewBits(context), palette)) return MoviMpegDestruct(instance, context, chunk);
  return base::kSuccess;
}

int32_t MoviMpegStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*);

// Stops and frees everything the state owns; the state stays (zeroed but for the flags).
base::StatusCode MoviMpegDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                  qdk::QdkObject*) {
  // The order matters: the player goes first, because until then its threads may still call
  // ReadMovieData, which reads the file and the embedded bytes freed below. Each pointer is
  // cleared after its release, so a repeated call frees nothing twice.
  MovieState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  if (state->player != nullptr && context != nullptr) MoviMpegStop(context, nullptr, instance, nullptr);
  media::DestroyMoviePlayer(state->player);  // the player's threads have ended here
  state->player = nullptr;
  delete state->file;
  state->file = nullptr;
  base::OwnFreeMem(state->embedded);
  state->embedded = nullptr;
  state->embeddedSize = 0;
  base::OwnFreeMem(state->frameBits);
  state->frameBits = nullptr;
  // Drops the frame's pointers to the freed pixels and to the palette.
  state->frame = render::DecodedImage{};
  return base::kSuccess;
}

// Unlike a destruct alone this gives up the state block too, so the next construct allocates a new
// one.
void FreeState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  MoviMpegDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

// The source rectangle of a destination part of the element, mapped back with rounding.
int32_t MapBack(int32_t offset, uint32_t video, int32_t element) {
  // Adding half the divisor rounds to the nearest pixel: offset 1 in an element 200 wide showing a
  // 320 wide video gives (320 + 100) / 200 = 2, where plain division gives 1. The element size
  // must be above 0, which the caller tests first.
  return static_cast<int32_t>((int64_t{offset} * video + element / 2) / element);
}

// Has the player render its current picture into the frame bitmap, then stretches the visible part
// of it onto the view.
base::StatusCode MoviMpegPaint(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*,
                               engine::ViewSurface* view, const engine::PixelRect& clip) {
  MovieState* state = StateOf(instance);
  if (state == nullptr || state->player == nullptr || view == nullptr) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  // The bitmap was sized for one depth; rendering at another would not fit its pitch.
  if (surface.bitsPerPixel != state->frame.bitsPerPixel) return base::kSuccess;
  const int32_t rc = media::RenderFrame(state->player, state->frame.bitsPerPixel, state->pitch,
                                        static_cast<uint8_t*>(state->frameBits));
  // The player's own error code goes back to the caller unchanged.
  if (rc != 0) return rc;
  const render::RasterRect element{instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height};
  const render::RasterRect cut{clip.x, clip.y, clip.width, clip.height};
  const render::RasterRect bounds{0, 0, surface.width, surface.height};
  render::RasterRect inside, dest;
  // Cuts the element first to the clip, then to the surface. The element's size is tested before
  // anything else because MapBack divides by it.
  if (element.width <= 0 || element.height <= 0 || render::IntersectRects(&inside, &element, &cut) == 0 ||
      render::IntersectRects(&dest, &inside, &bounds) == 0 || dest.width <= 0 || dest.height <= 0) {
    return base::kSuccess;
  }
  // Only the part of the video under the visible part is read. An element at x 10, 200 wide, with
  // a 320 wide video and a visible part from x 60, 100 wide, gives offset 50 and so source x 80,
  // width 160.
  render::RasterRect source{MapBack(dest.x - element.x, state->videoWidth, element.width),
                            MapBack(dest.y - element.y, state->videoHeight, element.height),
                            MapBack(dest.width, state->videoWidth, element.width),
                            MapBack(dest.height, state->videoHeight, element.height)};
  // A narrow strip of an enlarged video can round to nothing: 1 pixel of an element 400 wide over
  // a 100 wide video gives (100 + 200) / 400 = 0.
  if (source.width <= 0 || source.height <= 0) return base::kSuccess;
  render::StretchImageSmooth(&dest, &source, &surface, &state->frame, render::kBlitTopDown, state->frame.colorTable);
  return base::kSuccess;
}

base::StatusCode MoviHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}

int32_t MoviMpegStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*);

base::StatusCode MoviMpegAfterPresent(engine::ElementInstance* instance, engine::PresentationContext* context) {
  MovieState* state = StateOf(instance);
  if (state == nullptr || state->player == nullptr || context == nullptr) return base::kSuccess;
  // Refreshed on every presentation, so that the end message names the element by its current
  // number.
  state->sequence = instance->sequence;
  // The element's corners in screen coordinates: the window's client origin is where the screen's
  // origin lands negated.
  int32_t originX = 0, originY = 0;
  engine::GetWindowPlatform().screenToClient(state->window, &originX, &originY);
  // With the client area at screen position 300, 200 the origin comes back as -300, -200, and an
  // element at x 10 lands at 310.
  const media::VideoRect rect{instance->rect.x - originX, instance->rect.y - originY, instance->rect.width,
                              instance->rect.height};
  media::SetVideoRect(state->player, &rect, 1);
  if ((state->flags & kMovieAutoStart) != 0) {
    // Cleared before the call, because MoviMpegStart sets the flag again if the element is still
    // not shown; clearing it afterwards would lose that request.
    state->flags &= ~kMovieAutoStart;
    MoviMpegStart(context, nullptr, instance, nullptr);
  }
  return base::kSuccess;
}

base::StatusCode MoviMpegPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                          uint32_t mask0, uint32_t mask1) {
  if (context == nullptr) return base::kInvalidArg;
  // Everything goes before the property changes, the state block included; MoviMpegPropertyChanged
  // then builds from the new value.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) FreeState(instance, context);
  return base::kSuccess;
}

base::StatusCode MoviMpegPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                         uint32_t mask0, uint32_t mask1) {
  // The result is dropped, and the instance isn't used after the call: the construct's fetch may
  // have let scripts remove it.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) MoviMpegConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

// Serves both method tables; the pointer may be null.
base::StatusCode MoviQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t* wants) {
  if (wants != nullptr) *wants = 1;
  return base::kSuccess;
}

// --- Scripts ---

int32_t MoviMpegStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  // A start that cannot be carried out counts as done and returns 0; only the player refusing to
  // play gives kFail.
  MovieState* state = StateOf(instance);
  if (context == nullptr || state == nullptr) return 0;
  // Tested before the player, so the wish is kept even for an element without one.
  // MoviMpegAfterPresent carries it out once the element is presented with a player.
  if ((instance->flags & engine::kElemShown) == 0) {
    state->flags |= kMovieAutoStart;
    return 0;
  }
  if (state->player == nullptr || !PlaysHere(context)) return 0;
  return media::Play(state->player) == 0 ? 0 : base::kFail;
}

// Pauses the player rather than closing it, so file, frame and player remain for the next start.
// MoviMpegDestruct uses it too, before it destroys the player.
int32_t MoviMpegStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  if (context == nullptr || state == nullptr || state->player == nullptr || !PlaysHere(context)) return 0;
  return media::Pause(state->player) == 0 ? 0 : base::kFail;
}

// The player cannot rewind: a reset of a playing movie is refused.
int32_t MoviMpegReset(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  return state != nullptr && state->player != nullptr ? base::kFail : 0;
}

// Loads nothing: it only reports failure when a player exists although the chunk no longer has a
// movie property.
int32_t MoviMpegReload(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  if (state != nullptr && state->player != nullptr && qdk::QueryTagParamExists(instance->chunk, kPropMovie) == nullptr)
    return base::kFail;
  return 0;
}

// Names are separated by zero bytes, and the literal's own terminator makes the empty name at the
// end. The nth name belongs to the nth entry of the table below, so both must be changed together.
const char kMpegMethodNames[] = "start\0stop\0reset\0reload\0";
const engine::ScriptMethodEntry kMpegScriptMethods[] = {
    {0, MoviMpegStart, 0, {}},
    {0, MoviMpegStop, 0, {}},
    {0, MoviMpegReset, 0, {}},
    {0, MoviMpegReload, 0, {}},
};

const char kPropertyNames[] = "source\0";
// Gives scripts the stored movie property as text under the name "source"; no functions of its own
// are needed.
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValText, qdk::kTagMOVI, kPropMovie, 0, nullptr, nullptr, nullptr, nullptr},
};

// Either pointer may be null when the caller wants just the other one.
base::StatusCode MoviMpegGetMethods(engine::ElementInstance*, const char** names,
                                    const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMpegMethodNames;
  if (entries != nullptr) *entries = kMpegScriptMethods;
  return base::kSuccess;
}

base::StatusCode MoviMpegGetProperties(engine::ElementInstance*, const char** names,
                                       const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// The player draws into the screen by itself: the element's window slots have nothing to do.
base::StatusCode MoviMpegShowWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode MoviMpegHideWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode MoviMpegEnableWindow(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }
base::StatusCode MoviMpegDisableWindow(engine::PresentationContext*, engine::ElementInstance*) {
  return base::kSuccess;
}

// The slots go by position. MoviConstruct puts this table into the instance, and from then on
// typeState holds a MovieState.
const engine::ElementMethods kMpegMethods = {
    nullptr,
    0,
    0,
    MoviMpegConstruct,
    MoviMpegDestruct,
    MoviMpegPaint,
    MoviHide,
    engine::DefaultSettingChanged,
    nullptr,
    MoviMpegAfterPresent,
    engine::DefaultResized,
    MoviMpegPropertyChanging,
    MoviMpegPropertyChanged,
    MoviQueryPalette,
    MoviMpegGetMethods,
    MoviMpegGetProperties,
};

// The last slot, moving the window, stays empty: MoviMpegAfterPresent tells the player its place.
const engine::WindowInterface kMpegWindow = {
    {0, 0, 0}, MoviMpegShowWindow, MoviMpegHideWindow, MoviMpegEnableWindow, MoviMpegDisableWindow, nullptr,
};

// --- The system's video window ---

MovieWindowSystem* g_windowSystem = nullptr;

// For elements that kept the methods of kMovieType; the player's elements store a MovieState in
// the same pointer.
MciMovieState* MciStateOf(engine::ElementInstance* instance) {
  return static_cast<MciMovieState*>(instance->typeState);
}

// The video window of an element that has one, else null (the platform is there whenever a window is).
void* VideoWindowOf(engine::ElementInstance* instance) {
  // One test covers three cases: no state, no window system, no window. Callers that get a window
  // may use both the state and g_windowSystem without testing them.
  const MciMovieState* state = MciStateOf(instance);
  return state != nullptr && g_windowSystem != nullptr ? state->mciWindow : nullptr;
}

// The registration's result (non-zero: registered), 0 without a video window library: the rest of the
// control works without it.
base::StatusCode MoviClassInit() {
  return g_windowSystem != nullptr ? static_cast<base::StatusCode>(g_windowSystem->RegisterVideoClass()) : 0;
}

// Opens the element's linked file (fetched already, at `path`) in its video window: the open flag
// says whether it worked.
void OpenInWindow(MciMovieState* state, const std::string& path) {
  // Reset first, so an empty path or a failed open leaves it 0, and MoviPaint then doesn't place
  // the window.
  state->open = 0;
  if (path.empty()) return;
  // The answer 0 means the file was opened. The name is only lent for the length of the call.
  state->open = g_windowSystem->Send(state->mciWindow, kMciWndmOpenA, 0, reinterpret_cast<intptr_t>(path.c_str())) == 0;
}

base::StatusCode MoviDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                              qdk::QdkObject* chunk);

// Decides between player and video window, then builds the video window's state. That part keeps
// the state even when no window can be made, so scripts can still call the methods, which then
// find no window and do nothing. As with the player, a state that still holds a window must be
// destructed first.
base::StatusCode MoviConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject* chunk, uint64_t objectsOffset) {
  const uint32_t flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0);
  if ((flags & kMovieMediaEngine) != 0) {
    // The tables change before anything is built, so that even a destruct after a failed construct
    // reaches the functions that know MovieState.
    instance->methods = &kMpegMethods;
    instance->window = &kMpegWindow;
    return MoviMpegConstruct(instance, context, chunk, objectsOffset);
  }
  std::string path;
  // Without a window system there is nothing to open the file in, so it isn't fetched.
  if (g_windowSystem != nullptr) {
    const engine::ElementLoad load = engine::BeginElementLoad(context, instance);
    path = FetchMovieFile(context, &instance, load);
    if (instance == nullptr) return base::kSuccess;  // gone, or constructed anew meanwhile
    // Read again for the same reason as in MoviMpegConstruct: scripts may have changed it during
    // the fetch.
    chunk = instance->chunk;
  }
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(MciMovieState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  MciMovieState* state = MciStateOf(instance);
  std::memset(state, 0, sizeof *state);
  // Starting from stop makes the first MoviStart send play; any mode it doesn't list would send
  // resume.
  state->mode = kMciModeStop;
  state->flags = flags;
  state->pageWindow = context != nullptr ? context->window : nullptr;
  // Without context, window system or movie property the element keeps its state but gets no
  // window.
  if (context == nullptr || g_windowSystem == nullptr || qdk::QueryTagParamExists(chunk, kPropMovie) == nullptr)
    return base::kSuccess;
  state->mciWindow = g_windowSystem->CreateVideoWindow(state->pageWindow, kMovieWindowStyle);
  if (state->mciWindow == nullptr) return base::kSuccess;
  g_windowSystem->Send(state->mciWindow, kMciWndmSetTimers, kMovieWindowTimerMs, kMovieWindowTimerMs);
  OpenInWindow(state, path);
  // Sets the unit in which MoviSeek later gives its position.
  g_windowSystem->Send(state->mciWindow, kMciWndmSetTimeFormatA, 0, reinterpret_cast<intptr_t>("frames"));
  g_windowSystem->Size(state->mciWindow, &state->width, &state->height);
  // Comes last, when the state is complete, and hands the state to the window. The state must
  // therefore not be freed before the matching Unsubclass.
  g_windowSystem->Subclass(state->mciWindow, state);
  return base::kSuccess;
}

// Closes the video window; the state stays.
base::StatusCode MoviDestruct(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*) {
  // Detaches the state from the window first, then closes movie and window while the page's
  // redrawing is switched off. Clearing mciWindow makes a second call return at once.
  MciMovieState* state = MciStateOf(instance);
  void* window = VideoWindowOf(instance);
  if (window == nullptr) return base::kSuccess;
  const engine::WindowPlatform& page = engine::GetWindowPlatform();
  g_windowSystem->Unsubclass(window);
  // Has to be paired with the call below that switches redrawing on again, or the page would stop
  // updating; so there is no return between them.
  page.sendMessage(state->pageWindow, kWmSetRedraw, 0, 0);
  g_windowSystem->Send(window, kMciClose, 0, 0);
  g_windowSystem->Send(window, kWmCloseWindow, 0, 0);
  // From here on VideoWindowOf gives null, so no other method sends to the closed window.
  state->mciWindow = nullptr;
  state->open = 0;
  page.sendMessage(state->pageWindow, kWmSetRedraw, 1, 0);
  g_windowSystem->BringToForeground(state->pageWindow);
  return base::kSuccess;
}

void FreeMciState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  // Must come before the free: it takes the state's pointer away from the window.
  MoviDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

int32_t MoviStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*);

// Places the video window over the element's pixel rectangle and starts a pending movie.
base::StatusCode MoviAfterPresent(engine::ElementInstance* instance, engine::PresentationContext* context) {
  // Also reached from painting, moving and reloading, so it may run any number of times for one
  // presentation. A window means there is a state, so the state needs no test of its own.
  MciMovieState* state = MciStateOf(instance);
  void* window = VideoWindowOf(instance);
  if (window == nullptr || context == nullptr) return base::kSuccess;
  uint32_t flags = kSwpShowWindow | kSwpNoActivate | kSwpNoZOrder;
  // Outside an editing host the move is made without a redraw.
  if (context->source != engine::kSourceHosted) flags |= kSwpNoRedraw;
  g_windowSystem->Place(window, instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height, flags);
  if ((state->flags & kMovieAutoStart) != 0) {
    // Cleared first, as in MoviMpegAfterPresent: MoviStart sets it again for an element that still
    // isn't shown.
    state->flags &= ~kMovieAutoStart;
    MoviStart(context, nullptr, instance, nullptr);
  }
  return base::kSuccess;
}

// The window draws itself: painting only keeps it over the element.
base::StatusCode MoviPaint(engine::ElementInstance* instance, engine::PresentationContext* context, qdk::QdkObject*,
                           engine::ViewSurface*, const engine::PixelRect&) {
  const MciMovieState* state = MciStateOf(instance);
  // The window test comes first because it also covers a missing state. Painting can start a
  // waiting movie this way, too.
  if (VideoWindowOf(instance) != nullptr && state->open != 0) MoviAfterPresent(instance, context);
  return base::kSuccess;
}

// The window's mode notifications: the stop after playing or pausing is the movie's end.
base::StatusCode MoviHandleMessage(engine::PresentationContext* context, engine::ElementInstance* instance,
                                   void* window, uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t*) {
  // Expects the window's handle in wParam and the new mode in lParam. Any other message, or a
  // notification from another window, returns 1.
  MciMovieState* state = MciStateOf(instance);
  void* video = VideoWindowOf(instance);
  if (message != kMciWndmNotifyMode || video == nullptr || wParam != reinterpret_cast<uintptr_t>(video)) return 1;
  // The end is a change, not a mode: play to stop counts, while stop to stop or not ready to stop
  // doesn't. So the previous mode is needed before it is overwritten.
  const uint32_t old = state->mode;
  state->mode = static_cast<uint32_t>(lParam);
  if (state->mode != kMciModeStop || (old != kMciModePlay && old != kMciModePause)) return base::kSuccess;
  const uint32_t sequence = instance->sequence;
  // Posted, so it is handled after this call, and with the sequence number rather than a pointer,
  // since the element may be gone by then.
  engine::GetWindowPlatform().postMessage(state->pageWindow, engine::PM_PLAY_END, kMoviePlayEndEvent,
                                          static_cast<intptr_t>(sequence));
  // The element is looked up again after the post, and a looping movie restarts only if it is
  // still the same one.
  engine::ElementInstance* still = context != nullptr ? engine::LocateElementBySequence(context, sequence) : nullptr;
  // A looping movie goes back to its start first: played from its end it would stop at once and end
  // again and again.
  if (still == instance && (state->flags & kMovieLoop) != 0) {
    g_windowSystem->Send(video, kMciSeek, 0, 0);
    // The mode was set to stop above, so MoviStart takes its stop branch and sends play.
    MoviStart(context, window, instance, nullptr);
  }
  return base::kSuccess;
}

base::StatusCode MoviPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t mask0, uint32_t mask1) {
  if (context == nullptr) return base::kInvalidArg;
  // Frees window and state, so that MoviConstruct finds typeState null and doesn't overwrite a
  // live window's pointers.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) FreeMciState(instance, context);
  return base::kSuccess;
}

base::StatusCode MoviPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t mask0, uint32_t mask1) {
  // Goes through MoviConstruct, so the flags are read again and a new movie can move the element
  // over to the player. The instance isn't used afterwards, as it may be gone.
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) MoviConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

// Script methods of the video window.

int32_t MoviStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  // What is sent depends on the last mode the window reported: nothing while playing, play from
  // stop or not ready, resume from anything else such as pause.
  MciMovieState* state = MciStateOf(instance);
  if (context == nullptr || state == nullptr) return 0;
  // Comes before the window test, so the request is remembered for MoviAfterPresent even while
  // there is no window.
  if ((instance->flags & engine::kElemShown) == 0) {
    state->flags |= kMovieAutoStart;
    return 0;
  }
  void* window = VideoWindowOf(instance);
  if (window == nullptr) return 0;
  switch (GetMciMode(state)) {
    case kMciModePlay: break;
    case kMciModeStop:
    case kMciModeNotReady:
      // The source is tested for a first play only; a resume is sent whatever the context's
      // source.
      if (PlaysHere(context)) g_windowSystem->Send(window, kMciPlay, 0, 0);
      break;
    default: g_windowSystem->Send(window, kMciResume, 0, 0); break;
  }
  return 0;
}

int32_t MoviStop(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  void* window = VideoWindowOf(instance);
  // GetMciMode accepts a missing state, so this may come before the window test.
  const uint32_t mode = GetMciMode(MciStateOf(instance));
  // Sends pause, not stop, so that the next MoviStart resumes where the movie stands. A movie
  // already stopped or paused is left alone.
  if (window != nullptr && mode != kMciModeStop && mode != kMciModePause) g_windowSystem->Send(window, kMciPause, 0, 0);
  return 0;
}

// Sends the seek without kMciTo and without a position, the same message that takes a looping
// movie back to its start.
int32_t MoviReset(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  if (void* window = VideoWindowOf(instance)) g_windowSystem->Send(window, kMciSeek, 0, 0);
  return 0;
}

// To a frame (the window's time format); an omitted number is frame 0.
int32_t MoviSeek(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const* args) {
  // Both the list and its first entry may be null; the number is read as a signed 32-bit value and
  // passed on unchecked.
  const int32_t frame = args != nullptr && args[0] != nullptr ? *static_cast<const int32_t*>(args[0]) : 0;
  if (void* window = VideoWindowOf(instance)) g_windowSystem->Send(window, kMciSeek, kMciTo, frame);
  return 0;
}

// Opens the file afresh in the window that is already there, so state, flags and window stay. The
// end is placed like a normal presentation, which also starts a waiting movie.
int32_t MoviReload(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  if (VideoWindowOf(instance) == nullptr || context == nullptr) return 0;
  const engine::ElementLoad load = engine::BeginElementLoad(context, instance);
  const std::string path = FetchMovieFile(context, &instance, load);
  if (instance == nullptr) return 0;  // gone, or constructed anew meanwhile
  MciMovieState* state = MciStateOf(instance);
  // Looked up after the fetch, as scripts may have closed the window meanwhile.
  void* window = VideoWindowOf(instance);
  if (window == nullptr) return 0;
  // The state is detached while the old movie is stopped and closed and attached again once the
  // new one has been tried.
  g_windowSystem->Unsubclass(window);
  g_windowSystem->Send(window, kMciStop, 0, 0);
  g_windowSystem->Send(window, kMciClose, 0, 0);
  OpenInWindow(state, path);
  g_windowSystem->Subclass(window, state);
  // Does something only if the file opened; the direct call below places the window in either
  // case.
  MoviPaint(instance, context, instance->chunk, context->view, engine::PixelRect{});
  MoviAfterPresent(instance, context);
  return 0;
}

const char kMciMethodNames[] = "start\0stop\0reset\0reload\0seek\0";
// Same order as the names above. Only seek takes an argument, a single number.
const engine::ScriptMethodEntry kMciMethods[] = {
    {0, MoviStart, 0, {}},
    {0, MoviStop, 0, {}},
    {0, MoviReset, 0, {}},
    {0, MoviReload, 0, {}},
    {0, MoviSeek, 1, {engine::kArgNumber}},
};

base::StatusCode MoviGetMethods(engine::ElementInstance*, const char** names,
                                const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMciMethodNames;
  if (entries != nullptr) *entries = kMciMethods;
  return base::kSuccess;
}

// Shown with zero size until the next presentation places it; hidden the same way.
base::StatusCode MoviShowWindow(engine::PresentationContext*, engine::ElementInstance* instance) {
  // VideoWindowOf has already tested the window system, so a window in hand is enough to call it.
  if (void* window = VideoWindowOf(instance))
    g_windowSystem->Place(window, 0, 0, 0, 0, kSwpShowWindow | kSwpNoActivate | kSwpNoRedraw | kSwpNoZOrder);
  return base::kSuccess;
}

base::StatusCode MoviHideWindow(engine::PresentationContext*, engine::ElementInstance* instance) {
  if (void* window = VideoWindowOf(instance))
    g_windowSystem->Place(window, 0, 0, 0, 0, kSwpHideWindow | kSwpNoActivate | kSwpNoRedraw | kSwpNoZOrder);
  return base::kSuccess;
}

base::StatusCode MoviEnableWindow(engine::PresentationContext*, engine::ElementInstance* instance) {
  if (void* window = VideoWindowOf(instance)) g_windowSystem->Enable(window, true);
  return base::kSuccess;
}

base::StatusCode MoviDisableWindow(engine::PresentationContext*, engine::ElementInstance* instance) {
  if (void* window = VideoWindowOf(instance)) g_windowSystem->Enable(window, false);
  return base::kSuccess;
}

// A move is a new placement, so it shares the code and also starts a waiting movie.
base::StatusCode MoviMoveWindow(engine::PresentationContext* context, engine::ElementInstance* instance) {
  return MoviAfterPresent(instance, context);
}

// The table each movie element begins with; MoviConstruct replaces the methods for elements of the
// media player. The script property is the same for both, hence the shared last slot.
const engine::ElementType kMovieType = {
    {0, 0, 0},
    MoviClassInit,
    nullptr,
    {nullptr, 0, 0, MoviConstruct, MoviDestruct, MoviPaint, MoviHide, engine::DefaultSettingChanged, MoviHandleMessage,
     MoviAfterPresent, engine::DefaultResized, MoviPropertyChanging, MoviPropertyChanged, MoviQueryPalette,
     MoviGetMethods, MoviMpegGetProperties},
};

const engine::WindowInterface kMovieWindow = {
    {0, 0, 0}, MoviShowWindow, MoviHideWindow, MoviEnableWindow, MoviDisableWindow, MoviMoveWindow,
};

}  // namespace

// The player's read callback, with the MovieState as context. It returns 0 with the number of
// bytes copied, which is smaller near the end: offset 900 of a 1000 byte embedded movie with 512
// asked gives 100. On failure the count is already 0.
int32_t ReadMovieData(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t size, uint32_t* bytesRead,
                      void* context) {
  if (bytesRead != nullptr) *bytesRead = 0;
  const MovieState* state = static_cast<const MovieState*>(context);
  if (state == nullptr || (buffer == nullptr && size != 0)) return base::kFail;
  uint32_t count = 0;
  if ((state->storageFlags & kMovieEmbedded) != 0) {
    // The high offset is ignored: embedded movies are shorter than 4 GB.
    if (state->embedded == nullptr || offsetLow >= state->embeddedSize) return base::kFail;
    // The test above keeps the offset below the size, so the subtraction cannot wrap.
    count = std::min(size, state->embeddedSize - offsetLow);
    std::memcpy(buffer, state->embedded + offsetLow, count);
  } else {
    if (state->file == nullptr) return base::kFail;
    // Joins the two halves: high 1 and low 16 make 4294967312. The start offset is added before
    // the length test, so that test covers the real file position.
    const uint64_t offset = (uint64_t{offsetHigh} << 32 | offsetLow) + state->startOffset;
    const uint64_t length = state->file->Size();
    // An offset exactly at the end is allowed for files and gives 0 bytes; an embedded movie
    // refuses it.
    if (offset > length) return base::kFail;
    count = static_cast<uint32_t>(std::min<uint64_t>(size, length - offset));
    // Nothing is read for a count of 0, so the end of the file isn't reported as an error.
    if (count != 0 && !state->file->Read(offset, buffer, count)) return base::kFail;
  }
  if (bytesRead != nullptr) *bytesRead = count;
  return 0;
}

// Called by the player for several reasons; only the end of the video is passed on. It uses just
// the window and the sequence number from the state and leaves the element itself to whoever
// handles the posted message.
int32_t NotifyMovieEnd(media::MoviePlayer*, uint32_t reason, void* context) {
  MovieState* state = static_cast<MovieState*>(context);
  if (state == nullptr || reason != media::kEndOfVideo) return 0;
  engine::GetWindowPlatform().postMessage(state->window, engine::PM_PLAY_END, kMoviePlayEndEvent,
                                          static_cast<intptr_t>(state->sequence));
  return 0;
}

const engine::ElementType& MovieElementType() { return kMovieType; }
const engine::WindowInterface& MovieWindowInterface() { return kMovieWindow; }
const engine::ElementMethods& MovieMediaEngineMethods() { return kMpegMethods; }
const engine::WindowInterface& MovieMediaEngineWindowInterface() { return kMpegWindow; }

// Kept by pointer, so the object must outlive its use. Elements constructed before it is set have
// no window, and MoviDestruct closes windows only while it is set, so it should stay until the
// elements are gone.
void SetMovieWindowSystem(MovieWindowSystem* system) { g_windowSystem = system; }
MovieWindowSystem* GetMovieWindowSystem() { return g_windowSystem; }

// Gives the mode last noted in the state and doesn't ask the window; 0 for a missing state.
uint32_t GetMciMode(const MciMovieState* state) { return state != nullptr ? state->mode : 0; }

}  // namespace control
