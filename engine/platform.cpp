#include "engine/platform.h"

namespace engine {

namespace {

const EnginePlatform kNoPlatform{};
const EnginePlatform* g_platform = &kNoPlatform;

}  // namespace

const EnginePlatform& Platform() { return *g_platform; }
void SetEnginePlatform(const EnginePlatform* platform) { g_platform = platform != nullptr ? platform : &kNoPlatform; }

}  // namespace engine
