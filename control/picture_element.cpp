/*
 * Fills an element's ImagState with a picture taken from embedded bytes or a fetched file, and
 * builds the IMAG type whose construct does this. LoadElementPicture finds the bytes and their
 * kind, then sends bitmaps to LoadBitmap and other known kinds to Decode. A bitmap's pixels stay
 * where its bytes lie, so that memory must outlive the picture; the other kinds are decoded into
 * the state and their block is freed at once. A fetch can replace or remove the element, so later
 * code uses the resumed instance and asks for its state again.
 */
#include "control/picture_element.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "base/strutil.h"
#include "control/image/inflate.h"
#include "control/image/picture.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/jpeg.h"

namespace control {

namespace {

using engine::ImagState;

// The blit's flags for a decoded picture: its row order, and blending where it has transparency.
uint32_t BlitFlagsOf(const render::DecodedImage& image) {
  uint32_t flags = 0;
  if ((image.flags & render::kImageFlagTopDown) != 0) flags |= render::kBlitTopDown;
  if ((image.flags & render::kImageFlagAlpha) != 0) flags |= render::kBlitBlend;
  return flags;
}

// Pixels stored right to left (a TGA's descriptor bit 4) are turned round in place, row by row.
void MirrorRows(render::DecodedImage* image) {
  if ((image->flags & render::kImageFlagRightToLeft) == 0 || image->pixels == nullptr) return;
  const uint32_t bytes = image->bitsPerPixel / 8;
  if (bytes == 0) return;  // the decoders hand out right-to-left rows of whole bytes only
  auto* base = static_cast<uint8_t*>(image->pixels);
  for (uint32_t y = 0; y < image->height; ++y) {
    // Widened to 64 bits because y * stride can pass 32 bits in a large picture.
    uint8_t* row = base + uint64_t{y} * image->stride;
    // The two indexes meet in the middle: with width 5, pixels 0 and 4 and then 1 and 3 change
    // places, and pixel 2 stays. Whole pixels move, so the byte order inside each one is kept.
    for (uint32_t a = 0, b = image->width - 1; a < b; ++a, --b) {
      for (uint32_t k = 0; k < bytes; ++k) std::swap(row[a * bytes + k], row[b * bytes + k]);
    }
  }
  // Cleared so that a second call does not turn the rows back again.
  image->flags &= ~render::kImageFlagRightToLeft;
}

// A bitmap file held in its own block: the state takes the block (a linked file, a program resource,
// a copy of embedded bytes).
bool LoadOwnedBitmap(ImagState* state, void* block) {
  // The block is taken in both outcomes: freed here on failure, kept by the state on success. The
  // caller must not free or use it afterwards.
  const int32_t size = base::OwnMemSize(block);
  if (block == nullptr || size < 0 ||
      !engine::LoadBitmapInto(state, static_cast<const uint8_t*>(block), static_cast<uint32_t>(size))) {
    base::OwnFreeMem(block);
    return false;
  }
  // The flag records that the pixels lie inside holder and are no allocation of their own.
  state->image.holder = block;
  state->image.flags |= render::kImageFlagPixelsInHolder;
  return true;
}

// A given block is handed over whatever the result, and copy then has no effect. Without a block
// the bytes are either copied into a new one or used in place, where they must stay put while the
// picture is shown.
PictureLoad LoadBitmap(ImagState* state, const uint8_t* bytes, uint32_t size, void* block, bool copy) {
  if (block == nullptr && copy) {
    // The copy takes a signed count, so the size is capped first: 0x90000000 would turn into a
    // negative number and is passed as 2147483647 instead.
    block = base::CopyDataMem(bytes, 0, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)));
    if (block == nullptr) return PictureLoad::kNone;
  }
  if (block != nullptr) return LoadOwnedBitmap(state, block) ? PictureLoad::kLoaded : PictureLoad::kNone;
  if (engine::LoadBitmapInto(state, bytes, size)) return PictureLoad::kLoaded;
  FreeElementPicture(state);
  return PictureLoad::kNone;
}

PictureLoad Decode(ImagState* state, uint32_t kind, const uint8_t* bytes, uint32_t size, PictureMessage* message) {
  // Smoothing comes from the chunk's flags and not from the picture, so it is carried across the
  // decoder and, on failure, across the freeing as well.
  const uint32_t smoothing = state->image.smoothing;
  const uint32_t result = DecodePicture(kind, bytes, size, &state->image);
  state->image.smoothing = smoothing;
  if (result != 0) {
    FreeElementPicture(state);
    state->image.smoothing = smoothing;
    // The decoder's result doubles as the message number. The name stays empty even for a linked
    // file, so the box gets no argument.
    message->number = result;
    return PictureLoad::kFailed;
  }
  MirrorRows(&state->image);
  state->blitFlags = BlitFlagsOf(state->image);
  return PictureLoad::kLoaded;
}

}  // namespace

// Smoothing is not preserved here; callers that still need it save it before the call and put it
// back. blitFlags described the freed picture and returns to 0.
void FreeElementPicture(ImagState* state) {
  base::OwnFreeMem(state->converted);
  state->converted = nullptr;
  render::FreeDecodedImage(&state->image);
  state->blitFlags = 0;
}

PictureLoad LoadElementPicture(engine::PresentationContext* context, engine::ElementInstance** instance,
                               const engine::ElementLoad& load, PictureStateOf stateOf, uint32_t sourceKind,
                               const uint8_t* property, bool copyEmbeddedBitmap, PictureMessage* message) {
  *message = PictureMessage{};
  if (property == nullptr) return PictureLoad::kNone;
  // The stored data starts with a little-endian length that does not count its own 4 bytes: 10
  // means that bytes 4 to 13 belong to the picture or name.
  const uint32_t length = base::LoadLe32(property);
  const uint8_t* bytes = property + 4;
  uint32_t size = length;
  void* block = nullptr;
  std::string name;
  if (sourceKind == kPictureSourceLinked) {
    // The name is copied and the element let go before the fetch: the download may run scripts.
    name.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
    const base::StatusCode result = engine::LoadLinkedFile(context, name.c_str(), &block, &size);
    *instance = engine::ResumeElementLoad(context, *instance, load);
    // Tested before the fetch result, because a vanished element must end the load even when the
    // file arrived. The block has no owner yet and is freed here.
    if (*instance == nullptr) {
      base::OwnFreeMem(block);
      return PictureLoad::kGone;
    }
    if (result != base::kSuccess || block == nullptr) {
      base::OwnFreeMem(block);
      message->number = static_cast<uint32_t>(result);
      message->name = name;
      return PictureLoad::kFailed;
    }
    bytes = static_cast<const uint8_t*>(block);
  }
  // Asked for only now, since a state pointer taken before the fetch could belong to an element
  // that no longer exists.
  ImagState* state = stateOf(*instance);
  const uint32_t kind = ResolvePictureKind(sourceKind, name.c_str(), bytes, size);
  PictureLoad outcome;
  if (kind == render::kImageKindBitmap) {
    return LoadBitmap(state, bytes, size, block, copyEmbeddedBitmap);  // the state took the block
  }
  // The state is left untouched here, so it remains as the caller zeroed it.
  if (kind == 0) {
    message->number = kPictureMsgUnknownFormat;
    outcome = PictureLoad::kUnknown;
  } else {
    outcome = Decode(state, kind, bytes, size, message);
  }
  // Decoded pixels do not refer to the file's bytes, so a fetched block can go after success and
  // failure alike. For embedded bytes block is null.
  base::OwnFreeMem(block);
  return outcome;
}

void ShowPictureMessage(engine::PresentationContext* context, const PictureMessage& message) {
  if (message.number == 0) return;
  if (message.name.empty()) {
    engine::ShowErrorBox(context, kPictureErrorTitle, message.number);
  } else {
    engine::ShowErrorBox(context, kPictureErrorTitle, message.number, message.name.c_str());
  }
}

namespace {

ImagState* StateOf(engine::ElementInstance* instance) { return static_cast<ImagState*>(instance->typeState); }

// The result is dropped: a resource that is absent or is no bitmap simply leaves the element
// without a picture.
void LoadResourcePicture(ImagState* state, uint32_t number) {
  LoadOwnedBitmap(state, engine::Platform().loadProgramData(number));
}

base::StatusCode ControlImagClassInit() {
  // The two calls report in opposite ways: InitJpegTables gives 0 for success, InitInflateTables a
  // nonzero value.
  if (render::InitJpegTables() != 0) return base::kFail;
  return InitInflateTables() != 0 ? base::kSuccess : base::kFail;
}

void ControlImagClassTerm() {
  FreeInflateTables();
  render::FreeJpegTables();
}

// Returns kSuccess on every path, so a picture that cannot be loaded does not stop the element
// from being made. The load ticket is taken first, before anything that could let the element
// change.
base::StatusCode ControlImagConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      qdk::QdkObject* chunk, uint64_t) {
  const engine::ElementLoad load = engine::BeginElementLoad(context, instance);
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(ImagState));
    if (instance->typeState == nullptr) return base::kSuccess;
  }
  ImagState* state = StateOf(instance);
  // An existing typeState is reused, so fields of an earlier picture must be wiped before the
  // loader relies on zeroes.
  std::memset(state, 0, sizeof *state);
  state->image.smoothing =
      qdk::QueryTagParamDefault(chunk, engine::kImagFlags, engine::kImagDefaultFlags) & engine::kImageSmoothing;
  const uint8_t* picture = qdk::QueryTagParamExists(chunk, engine::kImagPicture);
  if (picture == nullptr) {
    if (context != nullptr && context->source == engine::kSourceHosted) {
      LoadResourcePicture(state, engine::kImagPlaceholderResource);
    }
    return base::kSuccess;
  }
  const uint32_t kind = qdk::QueryTagParamDefault(chunk, engine::kImagMediaType, kPictureSourceSniff);
  PictureMessage message;
  const PictureLoad outcome = LoadElementPicture(context, &instance, load, StateOf, kind, picture, false, &message);
  // instance is null now, and any newer construct has done its own loading, so nothing more may be
  // touched.
  if (outcome == PictureLoad::kGone) return base::kSuccess;
  if (outcome == PictureLoad::kFailed) {
    // The earlier pointer may be stale after a fetch, so the state is read again from the resumed
    // instance. kNone and kUnknown do not come here and get no fallback picture.
    state = StateOf(instance);
    const uint32_t smoothing = state->image.smoothing;
    FreeElementPicture(state);
    state->image.smoothing = smoothing;
    LoadResourcePicture(state, engine::kImagFallbackResource);
  }
  ShowPictureMessage(context, message);  // last: its box runs a message loop
  return base::kSuccess;
}

// The player's destruct runs while the state still exists, because it works on that state. The
// null typeState then makes the next construct allocate a new one.
void FreeState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  engine::kImagType.methods.destruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

base::StatusCode ControlImagPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                            uint32_t mask0, uint32_t) {
  if ((mask0 & engine::kImagPictureMask) != 0) return ControlImagConstruct(instance, context, instance->chunk, 0);
  return base::kSuccess;
}

int32_t ControlImagReload(engine::PresentationContext* context, void*, engine::ElementInstance* instance,
                          void* const*) {
  FreeState(instance, context);
  // The construct may lose the element during a fetch, so instance is not used after this call.
  ControlImagConstruct(instance, context, instance->chunk, 0);
  return 0;
}

// The written zero and the literal's own zero together put an empty name after "reload", which
// ends the list.
const char kMethodNames[] = "reload\0";
const engine::ScriptMethodEntry kMethods[] = {
    {0, ControlImagReload, 0, {}},
};

base::StatusCode ControlImagGetMethods(engine::ElementInstance*, const char** names,
                                       const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMethodNames;
  if (entries != nullptr) *entries = kMethods;
  return base::kSuccess;
}

engine::ElementType MakeControlImagType() {
  // Starts as a copy of the player's type, so every slot not replaced below, such as destruct,
  // keeps the player's behaviour.
  engine::ElementType type = engine::kImagType;
  type.classInit = ControlImagClassInit;
  type.classTerm = ControlImagClassTerm;
  type.methods.construct = ControlImagConstruct;
  type.methods.propertyChanged = ControlImagPropertyChanged;
  type.methods.getMethods = ControlImagGetMethods;
  return type;
}

}  // namespace

const engine::ElementType& ControlImagType() {
  // Built on the first call and kept, so the returned reference stays valid and later callers
  // share one table.
  static const engine::ElementType type = MakeControlImagType();
  return type;
}

const engine::InputInterface& ControlImagInput() { return engine::kImagInput; }

}  // namespace control
