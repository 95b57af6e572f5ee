/*
 * Steps one shared seed, kept between 1 and 0x7FFFFFFE because 0 would repeat forever; each draw
 * advances it, even for n = 0.
 */
#include "base/random.h"

#include <cstdint>

namespace base {

namespace {

constexpr uint32_t kModulus = 0x7FFFFFFFu;  // 2^31 - 1
constexpr uint32_t kMultiplier = 16807;
uint32_t g_seed = 1;

}  // namespace

void SetRandomSeed(uint32_t seed) {
  seed %= kModulus;
  g_seed = seed == 0 ? 1 : seed;
}

uint32_t GetRandomSeed() { return g_seed; }

uint32_t RandomNumber(uint32_t n) {
  g_seed = static_cast<uint32_t>(static_cast<uint64_t>(g_seed) * kMultiplier % kModulus);
  return n == 0 ? 0 : g_seed % n;
}

}  // namespace base
