// Processor features as the engine records them at start: the x87 unit, MMX, CMOV, 3DNow! (AMD)
// and SSE/SSE2 (Intel), found with CPUID. Processors of other vendors report none.
#pragma once
#include <cstdint>

namespace base {

inline constexpr uint32_t kCpuFpu = 0x01;
inline constexpr uint32_t kCpuMmx = 0x02;
inline constexpr uint32_t kCpuCmov = 0x08;
inline constexpr uint32_t kCpu3DNow = 0x10;
inline constexpr uint32_t kCpu3DNowExt = 0x20;
inline constexpr uint32_t kCpuSse = 0x40;
inline constexpr uint32_t kCpuSse2 = 0x50;  // SSE2 implies SSE: 0x40 | 0x10
uint32_t GetCpuFeatures();
// The rules of GetCpuFeatures over given CPUID results (for tests): the vendor's 12 letters, leaf 1
// EDX, whether the extended leaf 0x80000001 exists and its EDX.
uint32_t CpuFeaturesFrom(const char vendor[12], uint32_t leaf1Edx, bool hasExtended, uint32_t extEdx);

}  // namespace base
