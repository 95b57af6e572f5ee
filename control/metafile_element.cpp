/*
 * Builds, paints and frees the clip element's picture. ClipConstruct reads kind and data from the
 * chunk and passes the bytes to MakeMetafile, which checks them and asks the installed platform
 * table for a handle; ClipPaint plays that handle. Wherever a step fails the handle stays null and
 * painting does nothing. A change of the data takes two calls: ClipPropertyChanging frees the
 * state, ClipPropertyChanged builds it again from the chunk. Handles are destroyed through the
 * table installed at that moment, so it should not be swapped while elements hold handles.
 */
#include "control/metafile_element.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "base/strutil.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"

namespace control {

namespace {

constexpr uint32_t kPropKind = qdk::ids::kClipProp12;
constexpr uint32_t kPropData = qdk::ids::kClipProp13;
// The id has to be below 32, as the shift is done on a 32-bit value.
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }

const MetafilePlatform kNoPlatform{};
// Never null, so the calls through it need no test; the default table's functions do nothing.
const MetafilePlatform* g_platform = &kNoPlatform;

ClipState* StateOf(engine::ElementInstance* instance) { return static_cast<ClipState*>(instance->typeState); }

// Checks the bytes and makes the enhanced metafile (null when refused).
void MakeMetafile(ClipState* state, const engine::ElementInstance* instance, uint32_t kind, const uint8_t* bytes,
                  uint32_t size) {
  // On refusal dataSize, width and height keep the zeros ClipConstruct gave them.
  if (ReadMetafile(bytes, size, kind, &state->bits) != MetafileError::kNone) return;
  state->dataSize = state->bits.size;
  if (state->bits.kind == kClipEnhancedMetafile) {
    state->handle = g_platform->fromEnhancedBits(state->bits.bits, state->bits.size);
  } else {
    int32_t x = 0, y = 0;
    // Uses the element's rectangle as it is now: for a plain metafile the conversion depends on
    // it.
    WindowsMetafileExtents(state->bits, instance->rect.width, instance->rect.height, &x, &y);
    state->handle = g_platform->fromWindowsBits(state->bits.bits, state->bits.size, x, y);
  }
  if (state->handle != nullptr) {
    if (state->bits.kind == kClipEnhancedMetafile) {
      EnhancedMetafileSize(state->bits, &state->width, &state->height);
    } else {
      state->width = instance->rect.width;
      state->height = instance->rect.height;
    }
  }
}

// A built-in enhanced metafile of the program (RCDATA), kept in the state.
void UseProgramPicture(ClipState* state, const engine::ElementInstance* instance, uint32_t number) {
  // The block goes into the state before it is checked, so ClipDestruct frees it even when the
  // metafile is refused.
  state->data = engine::Platform().loadProgramData(number);
  if (state->data == nullptr) return;
  MakeMetafile(state, instance, kClipEnhancedMetafile, static_cast<const uint8_t*>(state->data),
               static_cast<uint32_t>(base::OwnMemSize(state->data)));
}

base::StatusCode ConstructLinked(engine::PresentationContext* context, ClipState* state,
                                 const engine::ElementInstance* instance, const uint8_t* bytes, uint32_t length) {
  // Stops at the first zero byte and never reads past the property: "a.wmf" stored with its
  // terminator has length 6 and gives 5 characters.
  const std::string name(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), length));
  const uint32_t kind = base::GetFileTypeByExt(name.c_str());
  // Tested before loading, so a name of another type costs no fetch. The file type numbers are
  // compared directly with the clip kinds.
  if (kind != kClipWindowsMetafile && kind != kClipEnhancedMetafile) return kClipMsgUnknownFormat;
  void* block = nullptr;
  uint32_t size = 0;
  const base::StatusCode rc = engine::LoadLinkedFile(context, name.c_str(), &block, &size);
  if (rc != base::kSuccess || block == nullptr) {
    base::OwnFreeMem(block);
    UseProgramPicture(state, instance, kClipBuiltInPicture);
    // Last: the box runs a message loop, whose scripts may remove or rebuild the element.
    engine::ShowErrorBox(context, kClipErrorTitle, static_cast<uint32_t>(rc), name.c_str());
    return base::kSuccess;
  }
  state->data = block;
  MakeMetafile(state, instance, kind, static_cast<const uint8_t*>(block), size);
  return base::kSuccess;
}

// Releases the handle and the block but keeps the state's own memory. The state is zeroed
// afterwards, so a second call finds nothing left to release.
base::StatusCode ClipDestruct(engine::ElementInstance* instance, engine::PresentationContext*, qdk::QdkObject*) {
  ClipState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  if (state->handle != nullptr) g_platform->destroy(state->handle);
  base::OwnFreeMem(state->data);
  *state = ClipState{};
  return base::kSuccess;
}

base::StatusCode ClipConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                               qdk::QdkObject* chunk, uint64_t) {
  if (instance->typeState == nullptr) {
    instance->typeState = base::OwnAllocMem(sizeof(ClipState));
    // Without state the element stays empty; painting and destructing both test for that.
    if (instance->typeState == nullptr) return base::kSuccess;
  } else {
    // A state in use has to release its handle and block before the new one is written over the
    // pointers.
    ClipDestruct(instance, context, chunk);
  }
  ClipState* state = new (instance->typeState) ClipState{};
  uint32_t kind = qdk::QueryTagParamDefault(chunk, kPropKind, kClipDetect);
  const uint8_t* property = qdk::QueryTagParamExists(chunk, kPropData);
  if (property == nullptr) {
    if (context != nullptr && context->source == engine::kSourceHosted) {
      UseProgramPicture(state, instance, kClipPlaceholderPicture);
    }
    return base::kSuccess;
  }
  // The property is a 32-bit little-endian length followed by that many bytes.
  const uint32_t length = base::LoadLe32(property);
  const uint8_t* bytes = property + 4;
  // Detection yields one of the two metafile kinds, never a linked file; that kind has to be given
  // in the chunk.
  if (kind == kClipDetect) kind = DetectMetafileKind(bytes, length);
  switch (kind) {
    case kClipWindowsMetafile:
    case kClipEnhancedMetafile: MakeMetafile(state, instance, kind, bytes, length); return base::kSuccess;
    case kClipLinkedFile: return ConstructLinked(context, state, instance, bytes, length);
    default: return kClipMsgUnknownFormat;
  }
}

base::StatusCode ClipPaint(engine::ElementInstance* instance, engine::PresentationContext* context, qdk::QdkObject*,
                           engine::ViewSurface* view, const engine::PixelRect& clip) {
  ClipState* state = StateOf(instance);
  if (state == nullptr || state->handle == nullptr || view == nullptr) return base::kSuccess;
  const engine::PixelRect& e = instance->rect;
  // Element and clip are intersected: an element at x 10, width 100, and a clip at x 50, width
  // 200, leave 50 to 110, so width 60. The whole element rectangle still goes to play, because it
  // sets the stretching; only the clip shrinks.
  const int32_t left = std::max(e.x, clip.x), top = std::max(e.y, clip.y);
  const int32_t right = std::min(e.x + e.width, clip.x + clip.width);
  const int32_t bottom = std::min(e.y + e.height, clip.y + clip.height);
  // Left before the lock is taken, so every lock below has its unlock.
  if (right <= left || bottom <= top) return base::kSuccess;
  engine::LockPresentation(context);
  g_platform->play(view, state->handle, e, engine::PixelRect{left, top, right - left, bottom - top});
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode ClipHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}

base::StatusCode ClipPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t mask0, uint32_t) {
  // Only the data property counts; a change of the kind alone rebuilds nothing.
  if ((mask0 & Mask(kPropData)) == 0 || instance->typeState == nullptr) return base::kSuccess;
  ClipDestruct(instance, context, instance->chunk);
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
  return base::kSuccess;
}

base::StatusCode ClipPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t mask0, uint32_t) {
  if ((mask0 & Mask(kPropData)) == 0) return base::kSuccess;
  // The state is normally gone by now and is allocated again; one still there is released by
  // ClipConstruct. The result is passed on, so an unknown format shows here too.
  return ClipConstruct(instance, context, instance->chunk, 0);
}

base::StatusCode ClipSettingChanged(engine::ElementInstance*, engine::PresentationContext*, uint32_t, uintptr_t) {
  return base::kSuccess;
}
base::StatusCode ClipQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*) {
  return base::kNotImpl;
}
base::StatusCode ClipGetMethods(engine::ElementInstance*, const char**, const engine::ScriptMethodEntry**) {
  return base::kNotImpl;
}
base::StatusCode ClipGetProperties(engine::ElementInstance*, const char**, const engine::ScriptPropertyEntry**) {
  return base::kNotImpl;
}

const engine::ElementType kClipType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, ClipConstruct, ClipDestruct, ClipPaint, ClipHide, ClipSettingChanged, nullptr,
     engine::DefaultAfterPresent, engine::DefaultResized, ClipPropertyChanging, ClipPropertyChanged, ClipQueryPalette,
     ClipGetMethods, ClipGetProperties},
};

}  // namespace

const MetafilePlatform& GetMetafilePlatform() { return *g_platform; }
void SetMetafilePlatform(const MetafilePlatform* platform) {
  // The table is kept by pointer, not copied, so it must outlive its use.
  g_platform = platform != nullptr ? platform : &kNoPlatform;
}

const engine::ElementType& ClipElementType() { return kClipType; }

}  // namespace control
