// Fuzz target: keyframe lists as a presentation stores them. The first byte chooses the presentation
// kind (alignment or not) and which geometry the element has; the rest is an element's key list
// (property 32, a QdkDescList of descriptor 0x109) whose keys carry values chunks and placement flags.
// The keys are aligned at creation as the engine does, then the element is moved over a row of tick
// times (before, between and after the keys, and around the millisecond wrap) without a view.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "engine/animation.h"
#include "engine/presentation.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr uint32_t kSources[4] = {kSourcePlainFile, kSourceProgramFile, kSourceHosted, kSourceOffscreen};
constexpr uint32_t kTicks[] = {0, 1, 40, 500, 999, 1000, 1001, 5000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 3};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size - 1 > kMaxInput) return 0;
  const uint8_t choice = data[0];
  std::vector<uint8_t> list(4 + size - 1);
  StoreLe32(list.data(), static_cast<uint32_t>(size - 1));
  if (size > 1) std::memcpy(list.data() + 4, data + 1, size - 1);

  void* chunk = nullptr;
  if (CreateQdkObject(kTagUNIV, &chunk) != kSuccess) return 0;
  const uint32_t geometry[4] = {kPropLeft, kPropTop, kPropWidth, kPropHeight};
  for (int i = 0; i < 4; ++i) {
    if ((choice >> (2 + i) & 1) != 0) InsertTagParam(&chunk, geometry[i], QdkValue(0x1000u * (i + 1)));
  }
  if (InsertTagParam(&chunk, kPropKeyframes, QdkValue(static_cast<const void*>(list.data()))) != kSuccess) {
    OwnFreeMem(chunk);
    return 0;
  }
  PresentationContext context;
  context.source = kSources[choice & 3];
  ApplyAlignment(&context, &chunk);

  ElementInstance instance;
  instance.flags = kElemKeyframes;
  instance.tag = kTagUNIV;
  instance.chunk = chunk;
  instance.keyframeStart = (choice & 0x40) != 0 ? 0xFFFFFF00u : 0;
  AnimationStep step{&context, 0, 0};
  for (uint32_t t : kTicks) {
    step.elapsed = instance.keyframeStart + t;
    AnimateElement(&instance, 0, &step);
    step.previous = step.elapsed;
  }
  OwnFreeMem(instance.chunk);
  return 0;
}
