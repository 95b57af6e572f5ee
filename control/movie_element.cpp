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
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }
// The engine palette as GetPalette gives it: version and count, 256 logical entries, then the 256
// 0xAARRGGBB entries the blit reads.
constexpr size_t kPaletteColourTableOffset = 4 + 256 * 4;

MovieState* StateOf(engine::ElementInstance* instance) { return static_cast<MovieState*>(instance->typeState); }

// Sources where "start" and "stop" leave the player alone: editing hosts and the uses without a screen.
bool PlaysHere(const engine::PresentationContext* context) {
  return context->source != engine::kSourceHosted && context->source != engine::kSourceNoFile &&
         context->source != engine::kSourceOffscreen;
}

uint32_t BytesPerPixel(uint32_t bitsPerPixel) { return std::max<uint32_t>(1, (bitsPerPixel + 7) / 8); }

uint32_t ViewBits(const engine::PresentationContext* context) {
  return context->view != nullptr && context->view->bitsPerPixel != 0 ? context->view->bitsPerPixel : 32;
}

// The movie's bytes: embedded ones copied out of the chunk, or the linked file opened. false leaves
// the element without movie.
bool OpenMovie(engine::PresentationContext* context, MovieState* state, qdk::QdkObject* chunk) {
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropMovie);
  if (property == nullptr) return false;
  const uint32_t length = base::LoadLe32(property);
  const uint8_t* storage = qdk::QueryTagParamExists(chunk, kPropStorage);
  if (storage != nullptr && base::LoadLe32(storage) != kMovieLinkedFile) {
    state->storageFlags |= kMovieEmbedded;
    if (length == 0) return false;
    state->embedded = static_cast<uint8_t*>(base::OwnAllocMem(length));
    if (state->embedded == nullptr) return false;
    std::memcpy(state->embedded, property + 4, length);
    state->embeddedSize = length;
    return true;
  }
  const char* text = reinterpret_cast<const char*>(property + 4);
  std::string name(text, strnlen(text, length));
  char path[base::kMaxPathLength];
  if (name.empty() || engine::ResolvePath(context, name.c_str(), path) == 0) return false;
  uint32_t error = 0;
  state->file = base::OpenFileSource(path, &error);
  return state->file != nullptr;
}

// The frame bitmap in the view's pixel format and the record that describes it to the blit.
bool MakeFrame(MovieState* state, uint32_t bitsPerPixel, const uint8_t* palette) {
  const uint64_t pitch = (uint64_t{state->videoWidth} * BytesPerPixel(bitsPerPixel) + 3) & ~uint64_t{3};
  const uint64_t bytes = pitch * state->videoHeight + kMovieFrameSlack;
  if (state->videoWidth == 0 || state->videoHeight == 0 || bytes > UINT32_MAX) return false;
  state->frameBits = base::OwnAllocMem(static_cast<uint32_t>(bytes));
  if (state->frameBits == nullptr) return false;
  state->pitch = static_cast<uint32_t>(pitch);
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

base::StatusCode MovieDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject*);

base::StatusCode MovieConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                qdk::QdkObject* chunk, uint64_t) {
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(MovieState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  MovieState* state = StateOf(instance);
  std::memset(state, 0, sizeof *state);
  state->flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0);
  state->window = context != nullptr ? context->window : nullptr;
  state->sequence = instance->sequence;
  // Without the media engine's flag the movie would need the system's video window.
  if (context == nullptr || (state->flags & kMovieMediaEngine) == 0) return base::kSuccess;
  if (!OpenMovie(context, state, chunk)) return MovieDestruct(instance, context, chunk);
  const media::VideoRect first{0, 0, kMovieInitialSize, kMovieInitialSize};
  if (media::CreateMoviePlayer(state->window, ReadMovieData, state, NotifyMovieEnd, state, &first, kMoviePlayerFlags,
                               &state->player) != 0) {
    state->player = nullptr;
    return MovieDestruct(instance, context, chunk);
  }
  const uint8_t* palette = nullptr;
  media::VideoRect size{};
  if (media::GetPalette(state->player, &palette) != 0 ||
      media::GetVideoSize(state->player, media::kSizeFieldHeight, &size) != 0) {
    return MovieDestruct(instance, context, chunk);
  }
  state->videoWidth = static_cast<uint32_t>(std::max(0, size.width));
  state->videoHeight = static_cast<uint32_t>(std::max(0, size.height));
  if (!MakeFrame(state, ViewBits(context), palette)) return MovieDestruct(instance, context, chunk);
  return base::kSuccess;
}

int32_t MovieStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*);

// Stops and frees everything the state owns; the state stays (zeroed but for the flags).
base::StatusCode MovieDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject*) {
  MovieState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  if (state->player != nullptr && context != nullptr) MovieStop(context, nullptr, instance, nullptr);
  media::DestroyMoviePlayer(state->player);  // the player's threads have ended here
  state->player = nullptr;
  delete state->file;
  state->file = nullptr;
  base::OwnFreeMem(state->embedded);
  state->embedded = nullptr;
  state->embeddedSize = 0;
  base::OwnFreeMem(state->frameBits);
  state->frameBits = nullptr;
  state->frame = render::DecodedImage{};
  return base::kSuccess;
}

void FreeState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  MovieDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

// The source rectangle of a destination part of the element, mapped back with rounding.
int32_t MapBack(int32_t offset, uint32_t video, int32_t element) {
  return static_cast<int32_t>((int64_t{offset} * video + element / 2) / element);
}

base::StatusCode MoviePaint(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*,
                            engine::ViewSurface* view, const engine::PixelRect& clip) {
  MovieState* state = StateOf(instance);
  if (state == nullptr || state->player == nullptr || view == nullptr) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  if (surface.bitsPerPixel != state->frame.bitsPerPixel) return base::kSuccess;
  const int32_t rc = media::RenderFrame(state->player, state->frame.bitsPerPixel, state->pitch,
                                        static_cast<uint8_t*>(state->frameBits));
  if (rc != 0) return rc;
  const render::RasterRect element{instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height};
  const render::RasterRect cut{clip.x, clip.y, clip.width, clip.height};
  const render::RasterRect bounds{0, 0, surface.width, surface.height};
  render::RasterRect inside, dest;
  if (element.width <= 0 || element.height <= 0 || render::IntersectRects(&inside, &element, &cut) == 0 ||
      render::IntersectRects(&dest, &inside, &bounds) == 0 || dest.width <= 0 || dest.height <= 0) {
    return base::kSuccess;
  }
  render::RasterRect source{MapBack(dest.x - element.x, state->videoWidth, element.width),
                            MapBack(dest.y - element.y, state->videoHeight, element.height),
                            MapBack(dest.width, state->videoWidth, element.width),
                            MapBack(dest.height, state->videoHeight, element.height)};
  if (source.width <= 0 || source.height <= 0) return base::kSuccess;
  render::StretchImageSmooth(&dest, &source, &surface, &state->frame, render::kBlitTopDown, state->frame.colorTable);
  return base::kSuccess;
}

base::StatusCode MovieHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}

int32_t MovieStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*);

base::StatusCode MovieAfterPresent(engine::ElementInstance* instance, engine::PresentationContext* context) {
  MovieState* state = StateOf(instance);
  if (state == nullptr || state->player == nullptr || context == nullptr) return base::kSuccess;
  state->sequence = instance->sequence;
  // The element's corners in screen coordinates: the window's client origin is where the screen's
  // origin lands negated.
  int32_t originX = 0, originY = 0;
  engine::GetWindowPlatform().screenToClient(state->window, &originX, &originY);
  const media::VideoRect rect{instance->rect.x - originX, instance->rect.y - originY, instance->rect.width,
                              instance->rect.height};
  media::SetVideoRect(state->player, &rect, 1);
  if ((state->flags & kMovieAutoStart) != 0) {
    state->flags &= ~kMovieAutoStart;
    MovieStart(context, nullptr, instance, nullptr);
  }
  return base::kSuccess;
}

base::StatusCode MoviePropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                       uint32_t mask0, uint32_t mask1) {
  if (context == nullptr) return base::kInvalidArg;
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) FreeState(instance, context);
  return base::kSuccess;
}

base::StatusCode MoviePropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t mask0, uint32_t mask1) {
  if (((mask0 | mask1) & Mask(kPropMovie)) != 0) MovieConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

base::StatusCode MovieQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t* wants) {
  if (wants != nullptr) *wants = 1;
  return base::kSuccess;
}

// --- Scripts ---

int32_t MovieStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  if (context == nullptr || state == nullptr) return 0;
  if ((instance->flags & engine::kElemShown) == 0) {
    state->flags |= kMovieAutoStart;
    return 0;
  }
  if (state->player == nullptr || !PlaysHere(context)) return 0;
  return media::Play(state->player) == 0 ? 0 : base::kFail;
}

int32_t MovieStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  if (context == nullptr || state == nullptr || state->player == nullptr || !PlaysHere(context)) return 0;
  return media::Pause(state->player) == 0 ? 0 : base::kFail;
}

// The player cannot rewind: a reset of a playing movie is refused.
int32_t MovieReset(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  return state != nullptr && state->player != nullptr ? base::kFail : 0;
}

int32_t MovieReload(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  MovieState* state = StateOf(instance);
  if (state != nullptr && state->player != nullptr && qdk::QueryTagParamExists(instance->chunk, kPropMovie) == nullptr)
    return base::kFail;
  return 0;
}

const char kMethodNames[] = "start\0stop\0reset\0reload\0";
const engine::ScriptMethodEntry kMethods[] = {
    {0, MovieStart, 0, {}},
    {0, MovieStop, 0, {}},
    {0, MovieReset, 0, {}},
    {0, MovieReload, 0, {}},
};

const char kPropertyNames[] = "source\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValText, qdk::kTagMOVI, kPropMovie, 0, nullptr, nullptr, nullptr, nullptr},
};

base::StatusCode MovieGetMethods(engine::ElementInstance*, const char** names,
                                 const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMethodNames;
  if (entries != nullptr) *entries = kMethods;
  return base::kSuccess;
}

base::StatusCode MovieGetProperties(engine::ElementInstance*, const char** names,
                                    const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// The player draws into the screen by itself: the element's window slots have nothing to do.
base::StatusCode MovieWindowNothing(engine::PresentationContext*, engine::ElementInstance*) { return base::kSuccess; }

const engine::ElementType kMovieType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, MovieConstruct, MovieDestruct, MoviePaint, MovieHide, engine::DefaultSettingChanged, nullptr,
     MovieAfterPresent, engine::DefaultResized, MoviePropertyChanging, MoviePropertyChanged, MovieQueryPalette,
     MovieGetMethods, MovieGetProperties},
};

const engine::WindowInterface kMovieWindow = {
    {0, 0, 0}, MovieWindowNothing, MovieWindowNothing, MovieWindowNothing, MovieWindowNothing, nullptr,
};

}  // namespace

int32_t ReadMovieData(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t size, uint32_t* bytesRead,
                      void* context) {
  if (bytesRead != nullptr) *bytesRead = 0;
  const MovieState* state = static_cast<const MovieState*>(context);
  if (state == nullptr || (buffer == nullptr && size != 0)) return base::kFail;
  uint32_t count = 0;
  if ((state->storageFlags & kMovieEmbedded) != 0) {
    // The high offset is ignored: embedded movies are shorter than 4 GB.
    if (state->embedded == nullptr || offsetLow >= state->embeddedSize) return base::kFail;
    count = std::min(size, state->embeddedSize - offsetLow);
    std::memcpy(buffer, state->embedded + offsetLow, count);
  } else {
    if (state->file == nullptr) return base::kFail;
    const uint64_t offset = (uint64_t{offsetHigh} << 32 | offsetLow) + state->startOffset;
    const uint64_t length = state->file->Size();
    if (offset > length) return base::kFail;
    count = static_cast<uint32_t>(std::min<uint64_t>(size, length - offset));
    if (count != 0 && !state->file->Read(offset, buffer, count)) return base::kFail;
  }
  if (bytesRead != nullptr) *bytesRead = count;
  return 0;
}

int32_t NotifyMovieEnd(media::MoviePlayer*, uint32_t reason, void* context) {
  MovieState* state = static_cast<MovieState*>(context);
  if (state == nullptr || reason != media::kEndOfVideo) return 0;
  engine::GetWindowPlatform().postMessage(state->window, engine::PM_PLAY_END, kMoviePlayEndEvent,
                                          static_cast<intptr_t>(state->sequence));
  return 0;
}

const engine::ElementType& MovieElementType() { return kMovieType; }
const engine::WindowInterface& MovieWindowInterface() { return kMovieWindow; }

}  // namespace control
