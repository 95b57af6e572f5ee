// The random-number generator of the engine and the scripts: Park and Miller's minimal standard
// (multiplier 16807 modulo 2^31 - 1), one program-wide seed that the engine's start sets from the
// tick count.
#pragma once
#include <cstdint>

namespace base {

// seed = seed * 16807 mod (2^31 - 1), then seed mod n; 0 for n = 0.
uint32_t RandomNumber(uint32_t n);
void SetRandomSeed(uint32_t seed);  // a zero seed (or one that is 0 modulo 2^31 - 1) becomes 1
uint32_t GetRandomSeed();

}  // namespace base
