// Fuzz target: the Flash element over a Flash chunk taken from the input. The first byte chooses the
// size of the pieces the control reads and the flags of the element; the rest is the chunk, used
// only when it is a well-formed FLSH record. The element is built over a platform that reads the whole
// movie stream piece by piece (as the control does) and checks every piece lies in the stream, then
// painted, its script methods called, and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/flash_element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"

using namespace control;

namespace {

uint32_t g_piece = 1;
int g_site = 0;

const FlashPlatform kReadingPlatform = {
    []() -> void* { return &g_site; },
    [](void*) {},
    [](void*, void*) -> void* { return &g_site; },
    [](void*, const engine::PixelRect&) -> base::StatusCode { return base::kSuccess; },
    [](void*, FlashStream* stream) -> base::StatusCode {
      std::vector<uint8_t> buffer(g_piece);
      uint32_t total = 0, n = 0;
      while (ReadFlashStream(stream, buffer.data(), g_piece, &n) == kFlashReadDone) {
        if (n > g_piece) std::abort();
        total += n;
      }
      if (stream->blob != nullptr && total != base::LoadLe32(stream->blob)) std::abort();
      return base::kSuccess;
    },
    [](void*, const FlashSwitches&) { return true; },
    [](void*, const engine::PixelRect&) {},
    [](void*, void*, const engine::PixelRect&, const engine::PixelRect& area) -> base::StatusCode {
      if (area.width <= 0 || area.height <= 0) std::abort();
      return base::kSuccess;
    },
    [](void*, void*, const engine::PixelRect&) {},
    [](void*, FlashCall, int32_t, int32_t* out) -> base::StatusCode {
      if (out != nullptr) *out = 7;
      return base::kSuccess;
    },
    [](void*) {},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  g_piece = 1 + (data[0] & 0x3F) * 37;
  void* chunk = base::OwnAllocMem(static_cast<uint32_t>(size - 1));
  if (chunk == nullptr) return 0;
  std::memcpy(chunk, data + 1, size - 1);
  if (qdk::ValidateQdkObject(chunk, size - 1) != base::kSuccess || qdk::QdkTagOf(chunk) != qdk::kTagFLSH) {
    base::OwnFreeMem(chunk);
    return 0;
  }
  SetFlashPlatform(&kReadingPlatform);
  FlashElementType().classInit();
  engine::PresentationContext context{};
  engine::ViewSurface view{};
  view.rect = engine::PixelRect{0, 0, 64, 48};
  context.view = &view;
  engine::ElementInstance instance{};
  instance.tag = qdk::kTagFLSH;
  instance.chunk = chunk;
  instance.rect = engine::PixelRect{-8, 4, 40 + (data[0] >> 6) * 20, 30};
  instance.flags = (data[0] & 0x40) != 0 ? engine::kElemShown : 0;
  const engine::ElementMethods& m = FlashElementType().methods;
  m.construct(&instance, &context, chunk, 0);
  m.paint(&instance, &context, chunk, &view, engine::PixelRect{10, 10, 20, 20});
  const char* names = nullptr;
  const engine::ScriptMethodEntry* entries = nullptr;
  m.getMethods(&instance, &names, &entries);
  int32_t frame = 500;
  void* args[1] = {&frame};
  for (int i = 0; i < 5; ++i) entries[i].handler(&context, nullptr, &instance, args);
  m.destruct(&instance, &context, chunk);
  base::OwnFreeMem(instance.typeState);
  FlashElementType().classTerm();
  SetFlashPlatform(nullptr);
  base::OwnFreeMem(chunk);
  return 0;
}
