/*
 * Runs the panorama element: its state, pictures, timers, scripts and input, with the projection
 * itself left to RenderPanorama. PanoConstruct fills a PanoramaState from the chunk; the input
 * handlers and timer ticks then change the camera angles in it and ask for a redraw, and PanoPaint
 * passes the current angles on. Drags work in two halves, since mouse moves only record the
 * pointer and the drag timer does the turning. A null typeState means there is nothing to show or
 * turn, so the handlers test for it first. PanoConstruct clears whatever state it finds, so a live
 * one has to go through FreeState before it.
 */
#include "control/panorama_element.h"

#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "control/image/picture.h"
#include "control/panorama.h"
#include "control/picture_element.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/raster.h"

namespace control {

namespace {

// Chunk properties of PANO.
constexpr uint32_t kPropFlags = qdk::ids::kPanoProp11;
constexpr uint32_t kPropYaw = qdk::ids::kPanoProp12;
constexpr uint32_t kPropPitch = qdk::ids::kPanoProp13;
constexpr uint32_t kPropZoom = qdk::ids::kPanoProp14;
constexpr uint32_t kPropSource = qdk::ids::kPanoProp16;
constexpr uint32_t kPropPicture = qdk::ids::kPanoProp17;
constexpr uint32_t kPropSpeed = qdk::ids::kPanoProp18;
// One bit per property id, as the change masks of PanoPropertyChanging and PanoPropertyChanged are
// tested; the id has to stay below 32 for the shift to be defined.
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }

// Keys (the system's virtual-key codes) and characters that turn and zoom the view.
constexpr uintptr_t kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28;
constexpr float kKeyStep = 1.0f;   // degrees per arrow key
constexpr float kZoomStep = 4.0f;  // degrees per "+" or "-"
// The limits of kPanoLimits.
constexpr float kPitchLimit = 90.0f;
constexpr float kZoomMin = 30.0f, kZoomMax = 160.0f;
// A full turn; the drag timer's divisor (pixels of pointer offset per degree and tick).
constexpr float kFullTurn = 360.0f;
constexpr float kDragDivisor = 30.0f;

// Null before PanoConstruct, after FreeState and when the allocation failed, so callers check the
// result before using it.
PanoramaState* StateOf(engine::ElementInstance* instance) { return static_cast<PanoramaState*>(instance->typeState); }

// A dword property as signed degrees.
float Degrees(qdk::QdkObject* chunk, uint32_t id, uint32_t fallback) {
  // The cast through int32_t keeps the sign: a stored 0xFFFFFFF6 becomes -10 degrees, where a
  // direct conversion to float would give about 4.29 billion.
  return static_cast<float>(static_cast<int32_t>(qdk::QueryTagParamDefault(chunk, id, fallback)));
}

// A null context counts as not hosted.
bool Hosted(const engine::PresentationContext* context) {
  return context != nullptr && context->source == engine::kSourceHosted;
}

void Redraw(engine::PresentationContext* context, engine::ElementInstance* instance) {
  const engine::PixelRect rect = instance->rect;
  engine::RedrawRect(context, 0, 0, &rect);
}

// Does nothing while the timer runs. A second start would overwrite the identifier, and the first
// timer could then no longer be stopped through the state.
void StartRotation(engine::PresentationContext* context, PanoramaState* state) {
  if (state->rotationTimer != 0) return;
  engine::StartElementTimer(context, kPanoRotationInterval, kPanoRotationTimerKind, nullptr, &state->rotationTimer);
}

// The identifier goes back to 0 because the start functions and PanoTimer read 0 as "not running";
// calling this for a stopped timer is harmless.
void StopTimer(engine::PresentationContext* context, uint32_t* timer) {
  if (*timer != 0) engine::StopElementTimer(context, timer);
  *timer = 0;
}

// Given to LoadElementPicture as a function, so the loader can find the picture inside the type
// state. It does not test for a missing state, which is why the state is allocated before the
// picture is loaded.
engine::ImagState* PictureOf(engine::ElementInstance* instance) { return &StateOf(instance)->picture; }

// The picture: loaded as the image element loads its own (embedded bitmaps copied, as the projection
// keeps reading them), then refused below 8 bits per pixel. The error box comes last: nothing of the
// element is touched once it shows.
void LoadPicture(engine::PresentationContext* context, engine::ElementInstance* instance,
                 const engine::ElementLoad& load, qdk::QdkObject* chunk) {
  // An element without a picture property is valid: the pixels stay null from the clearing in
  // PanoConstruct, and PanoPaint then draws nothing.
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropPicture);
  if (property == nullptr) return;
  const uint32_t kind = qdk::QueryTagParamDefault(chunk, kPropSource, kPictureSourceSniff);
  PictureMessage message;
  if (LoadElementPicture(context, &instance, load, PictureOf, kind, property, true, &message) == PictureLoad::kLoaded) {
    engine::ImagState* picture = PictureOf(instance);
    // RenderPanorama is handed only the DecodedImage, not the blit flags beside it, so the row
    // order has to be copied into the image's own flags or a top-down picture would appear upside
    // down.
    if ((picture->blitFlags & render::kBlitTopDown) != 0) picture->image.flags |= render::kImageFlagTopDown;
    if (!PanoramaPictureUsable(&picture->image)) {
      // Frees the picture at once, so a refused one leaves the element empty and only the message
      // number is carried on to the box.
      FreeElementPicture(picture);
      message.number = kPanoramaMsgTooFewColours;
    }
  }
  ShowPictureMessage(context, message);
}

base::StatusCode PanoConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject* chunk, uint64_t) {
  const engine::ElementLoad load = engine::BeginElementLoad(context, instance);
  // An existing block is reused, a missing one allocated. Running out of memory still reports
  // success, and the element then stays without a state.
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(PanoramaState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  PanoramaState* state = StateOf(instance);
  // Sets both timer identifiers and the picture to empty without releasing them, so timers and
  // pixels still held here would be lost. It also clears kPanoTurnCompleted, which lets an
  // auto-starting element turn again after a reload.
  std::memset(state, 0, sizeof *state);
  state->pitch = Degrees(chunk, kPropPitch, 0);
  state->initialYaw = state->yaw = Degrees(chunk, kPropYaw, 0);
  state->zoom = Degrees(chunk, kPropZoom, kPanoDefaultZoom);
  state->flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0);
  LoadPicture(context, instance, load, chunk);  // last: the element may be gone afterwards
  return base::kSuccess;
}

// Releases what the state holds but keeps the block itself; FreeState frees that as well. The
// identifiers and the dragging flag are reset on the way.
base::StatusCode PanoDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                              qdk::QdkObject*) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  StopTimer(context, &state->rotationTimer);
  // A drag under way ends with the element: its timer stops and the mouse is released.
  if (state->dragTimer != 0 || (state->stateFlags & kPanoDragging) != 0) {
    StopTimer(context, &state->dragTimer);
    // Released only if this element is marked as holding the capture.
    if ((instance->flags & engine::kElemCaptured) != 0) engine::ReleaseMouse(context, instance);
    state->stateFlags &= ~kPanoDragging;
  }
  FreeElementPicture(&state->picture);
  return base::kSuccess;
}

// The pointer is cleared after the block is freed, so later handlers return early and
// PanoConstruct allocates a new state.
void FreeState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  PanoDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

base::StatusCode PanoPaint(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*,
                           engine::ViewSurface* view, const engine::PixelRect& clip) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || view == nullptr || state->picture.image.pixels == nullptr) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  const render::RasterRect element{instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height};
  const render::RasterRect bounds{0, 0, surface.width, surface.height};
  const render::RasterRect cut{clip.x, clip.y, clip.width, clip.height};
  render::RasterRect inside, drawing;
  // Cuts the element to the surface first and to the clip second, because RenderPanorama refuses a
  // drawing rectangle outside the surface. For example, an element over columns 10 to 210 on a
  // surface 150 wide leaves 10 to 150, and a clip over 100 to 300 reduces that to 100 to 150, a
  // width of 50.
  if (render::IntersectRects(&inside, &element, &bounds) == 0 || render::IntersectRects(&drawing, &inside, &cut) == 0 ||
      drawing.width <= 0 || drawing.height <= 0) {
    return base::kSuccess;
  }
  const PanoramaView camera{state->yaw, state->pitch, state->zoom, state->flags};
  // The uncut element rectangle goes along with the cut one because rays start from the element's
  // centre; passing the cut one as both would shift the view with each clip. The view's width, not
  // the element's, sets the focal length, so resizing the element shows more or less of the scene
  // at the same scale.
  RenderPanorama(camera, &state->picture.image, &surface, element, drawing, view->rect.width);
  return base::kSuccess;
}

base::StatusCode PanoHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}

// Starts the automatic rotation once the element has been presented. kPanoTurnCompleted, set by
// Rotate, keeps later presentations from starting it again after the turn has ended.
base::StatusCode PanoAfterPresent(engine::ElementInstance* instance, engine::PresentationContext* context) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || state->rotationTimer != 0) return base::kSuccess;
  if ((state->flags & kPanoAutoStart) != 0 && (state->stateFlags & kPanoTurnCompleted) == 0) {
    StartRotation(context, state);
  }
  return base::kSuccess;
}

base::StatusCode PanoPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t mask0, uint32_t mask1) {
  if (context == nullptr) return base::kInvalidArg;
  // A picture change drops the whole state, timers and drag included, before the property changes;
  // PanoPropertyChanged builds it again from the new value.
  if (((mask0 | mask1) & Mask(kPropPicture)) != 0) FreeState(instance, context);
  return base::kSuccess;
}

base::StatusCode PanoPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t mask0, uint32_t mask1) {
  qdk::QdkObject* chunk = instance->chunk;
  if (((mask0 | mask1) & Mask(kPropPicture)) != 0) PanoConstruct(instance, context, chunk, 0);
  // Fetched only after PanoConstruct, which may have allocated a new block; a pointer taken
  // earlier would be null or stale.
  PanoramaState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  // The remaining properties are copied one by one into the live state, so the picture and the
  // timers are kept. The speed needs no copy because Rotate reads it from the chunk at every tick.
  if ((mask0 & Mask(kPropPitch)) != 0) state->pitch = Degrees(chunk, kPropPitch, 0);
  if ((mask0 & Mask(kPropYaw)) != 0) state->initialYaw = state->yaw = Degrees(chunk, kPropYaw, 0);
  if ((mask0 & Mask(kPropZoom)) != 0) state->zoom = Degrees(chunk, kPropZoom, kPanoDefaultZoom);
  if ((mask0 & Mask(kPropFlags)) != 0) state->flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0);
  return base::kSuccess;
}

base::StatusCode PanoQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*) {
  return base::kNotImpl;
}

// --- Scripts ---

int32_t PanoStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  if (PanoramaState* state = StateOf(instance)) StartRotation(context, state);
  return 0;
}

int32_t PanoStop(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  if (PanoramaState* state = StateOf(instance)) StopTimer(context, &state->rotationTimer);
  return 0;
}

// Rebuilds everything from the chunk, so turns and zooms made by the user are lost and the view
// returns to the stored angles.
int32_t PanoReload(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  FreeState(instance, context);
  PanoConstruct(instance, context, instance->chunk, 0);
  return 0;
}

// Names follow each other with a zero after each, and the literal's own final zero adds an empty
// name at the end. The order has to match kMethods, as the entries carry no names.
const char kMethodNames[] = "start\0stop\0reload\0";
const engine::ScriptMethodEntry kMethods[] = {
    {0, PanoStart, 0, {}},
    {0, PanoStop, 0, {}},
    {0, PanoReload, 0, {}},
};

// In the same order as kProperties. "source" and "image" both lead to the picture property, once
// as text (the linked file's name) and once as data (the bytes).
const char kPropertyNames[] = "pitch\0yaw\0zoom\0source\0image\0speed\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValNumber, qdk::kTagPANO, kPropPitch, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, qdk::kTagPANO, kPropYaw, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, qdk::kTagPANO, kPropZoom, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValText, qdk::kTagPANO, kPropPicture, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValData, qdk::kTagPANO, kPropPicture, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, qdk::kTagPANO, kPropSpeed, 0, nullptr, nullptr, nullptr, nullptr},
};

base::StatusCode PanoGetMethods(engine::ElementInstance*, const char** names,
                                const engine::ScriptMethodEntry** entries) {
  // Either output may be null when the caller wants only the other one.
  if (names != nullptr) *names = kMethodNames;
  if (entries != nullptr) *entries = kMethods;
  return base::kSuccess;
}

base::StatusCode PanoGetProperties(engine::ElementInstance*, const char** names,
                                   const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// --- Input ---

int32_t PanoLeftDown(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || Hosted(context)) return 1;
  // The pointer starts at the press point, so ticks before the first move have a distance of 0 and
  // turn nothing.
  state->pressX = state->dragStartX = state->pointerX = x;
  state->pressY = state->dragStartY = state->pointerY = y;
  state->stateFlags |= kPanoDragging;
  // A press that arrives while the drag timer runs keeps that timer and only moves the starting
  // point.
  if (state->dragTimer == 0) {
    engine::StartElementTimer(context, kPanoDragInterval, kPanoDragTimerKind, nullptr, &state->dragTimer);
  }
  engine::CaptureMouse(context, instance);
  return 1;
}

int32_t PanoLeftUp(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t, int32_t) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || Hosted(context)) return 1;
  state->stateFlags &= ~kPanoDragging;
  StopTimer(context, &state->dragTimer);
  engine::ReleaseMouse(context, instance);
  return 1;
}

int32_t PanoMouseMove(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y,
                      uintptr_t) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || Hosted(context)) return 1;
  // Without kPanoDrag the pointer stays at the press point, so the drag timer ticks but leaves the
  // angles as they were.
  if ((state->stateFlags & kPanoDragging) != 0 && (state->flags & kPanoDrag) != 0) {
    state->pointerX = x;
    state->pointerY = y;
  }
  return 1;
}

int32_t PanoMouseEnter(engine::PresentationContext*, engine::ElementInstance*, int32_t, int32_t) { return 1; }
int32_t PanoMouseExit(engine::PresentationContext*, engine::ElementInstance*, int32_t, int32_t) { return 1; }
int32_t PanoKeyUp(engine::PresentationContext*, engine::ElementInstance*, uintptr_t, intptr_t) { return 1; }

// A new pitch within the limits when kPanoLimits asks for them.
void SetPitch(PanoramaState* state, float pitch) {
  // A pitch beyond the limit is dropped, not cut to it: from 89.5 a step of 1 would give 90.5, so
  // the pitch stays at 89.5.
  if ((state->flags & kPanoLimits) != 0 && (pitch > kPitchLimit || pitch < -kPitchLimit)) return;
  state->pitch = pitch;
}

int32_t PanoKeyDown(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t, intptr_t) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || Hosted(context) || (state->flags & kPanoKeys) == 0) return 1;
  // The key is taken from the context, not from the arguments. Other keys return before the
  // redraw.
  switch (context->lastKey) {
    case kKeyUp: SetPitch(state, state->pitch + kKeyStep); break;
    case kKeyDown: SetPitch(state, state->pitch - kKeyStep); break;
    case kKeyLeft: state->yaw -= kKeyStep; break;
    case kKeyRight: state->yaw += kKeyStep; break;
    default: return 1;
  }
  Redraw(context, instance);
  return 1;
}

int32_t PanoChar(engine::PresentationContext* context, engine::ElementInstance* instance, uintptr_t, intptr_t) {
  PanoramaState* state = StateOf(instance);
  if (state == nullptr || Hosted(context) || (state->flags & kPanoKeys) == 0) return 1;
  const bool limits = (state->flags & kPanoLimits) != 0;
  float zoom = state->zoom;
  switch (context->lastKey) {
    // "+" narrows the field of view, which enlarges the picture: 110 becomes 106.
    case '+': zoom -= kZoomStep; break;
    case '-': zoom += kZoomStep; break;
    default: return 1;
  }
  // As with the pitch, a step past the limits is ignored: from 158, "-" would give 162, so the
  // zoom stays at 158 and does not move to 160. Without kPanoLimits the value is stored as it is,
  // and the projection takes the nearest angle it can draw.
  if (!limits || (zoom >= kZoomMin && zoom <= kZoomMax)) state->zoom = zoom;
  Redraw(context, instance);
  return 1;
}

// One tick of the rotation: speed / 10 degrees; a full turn ends it unless kPanoKeepTurning.
void Rotate(engine::PresentationContext* context, PanoramaState* state, qdk::QdkObject* chunk) {
  // The stored speed is read as signed, so a negative one turns the other way, and the division is
  // done in floating point, so 25 gives 2.5 degrees. At the default of 20, a turn from yaw 0
  // reaches 360 after 180 ticks of 2 degrees, about 7.2 seconds.
  state->yaw +=
      static_cast<float>(static_cast<int32_t>(qdk::QueryTagParamDefault(chunk, kPropSpeed, kPanoDefaultSpeed))) / 10;
  if (state->yaw >= kFullTurn && (state->flags & kPanoKeepTurning) == 0) {
    state->stateFlags |= kPanoTurnCompleted;
    StopTimer(context, &state->rotationTimer);
  }
}

// One tick of a drag: turns by the pointer's distance from where the drag started.
void Drag(PanoramaState* state) {
  // The offset is applied again at every tick, so it sets a speed and not a position: holding the
  // pointer 90 pixels to the right adds 3 degrees per tick until it moves or the button is
  // released.
  state->yaw += static_cast<float>(state->pointerX - state->dragStartX) / kDragDivisor;
  // Taking off a full turn leaves the view unchanged and keeps the yaw from growing during a long
  // drag: 359 plus 3 gives 362, which becomes 2.
  if (state->yaw > kFullTurn) state->yaw -= kFullTurn;
  if (state->yaw < -kFullTurn) state->yaw += kFullTurn;
  // The vertical difference is taken the other way round because y grows downwards, so a pointer
  // above the press point raises the pitch.
  SetPitch(state, state->pitch + static_cast<float>(state->dragStartY - state->pointerY) / kDragDivisor);
}

int32_t PanoTimer(engine::PresentationContext* context, engine::ElementInstance* instance, uint32_t timerId) {
  PanoramaState* state = StateOf(instance);
  // Identifier 0 has to be refused here, as it would otherwise match a timer that is not running.
  if (state == nullptr || timerId == 0) return 1;
  if (timerId == state->rotationTimer) {
    // The rotation pauses while the element holds the mouse, so it does not add to a drag. Its
    // timer keeps running, and the turn goes on after the release.
    if ((instance->flags & engine::kElemCaptured) != 0) return 1;
    Rotate(context, state, instance->chunk);
  } else if (timerId == state->dragTimer) {
    Drag(state);
  } else {
    return 1;
  }
  Redraw(context, instance);
  return 1;
}

base::StatusCode PanoTypeClassInit() { return PanoClassInit() != 0 ? base::kSuccess : base::kFail; }
void PanoTypeClassTerm() { PanoClassTerm(); }

const engine::ElementType kPanoType = {
    {0, 0, 0},
    PanoTypeClassInit,
    PanoTypeClassTerm,
    {nullptr, 0, 0, PanoConstruct, PanoDestruct, PanoPaint, PanoHide, engine::DefaultSettingChanged, nullptr,
     PanoAfterPresent, engine::DefaultResized, PanoPropertyChanging, PanoPropertyChanged, PanoQueryPalette,
     PanoGetMethods, PanoGetProperties},
};

// The handlers are matched to events by position. PanoLeftDown fills two places, so both of those
// events begin a drag.
const engine::InputInterface kPanoInput = {
    {0, 0, 0}, PanoLeftUp, PanoLeftDown, PanoMouseEnter, PanoMouseExit, PanoKeyDown,
    PanoKeyUp, PanoChar,   PanoLeftDown, PanoMouseMove,  PanoTimer,
};

}  // namespace

const engine::ElementType& PanoramaElementType() { return kPanoType; }
const engine::InputInterface& PanoramaInput() { return kPanoInput; }

}  // namespace control
