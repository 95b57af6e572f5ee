/*
 * Turns CPUID results into the engine's feature flags. GetCpuFeatures gathers the raw registers
 * and CpuFeaturesFrom applies the vendor rules without touching the processor; builds for other
 * processors report 0.
 */
#include "base/cpu_features.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

#define SANDREL_HAVE_CPUID 1
#endif

namespace base {

uint32_t CpuFeaturesFrom(const char vendor[12], uint32_t leaf1Edx, bool hasExtended, uint32_t extEdx) {
  bool intel = std::memcmp(vendor, "GenuineIntel", 12) == 0;
  bool amd = std::memcmp(vendor, "AuthenticAMD", 12) == 0;
  if (!intel && !amd) return 0;
  uint32_t flags = 0;
  if ((leaf1Edx & (1u << 0)) != 0) flags |= kCpuFpu;
  if ((leaf1Edx & (1u << 15)) != 0) flags |= kCpuCmov;
  bool mmx = (leaf1Edx & (1u << 23)) != 0;
  if (mmx) flags |= kCpuMmx;
  // SSE counts only with MMX, and SSE2 only with SSE. Intel with bits 0, 15, 23, 25 and 26 set
  // gives 0x5B.
  if (intel && mmx && (leaf1Edx & (1u << 25)) != 0) {
    flags |= kCpuSse;
    if ((leaf1Edx & (1u << 26)) != 0) flags |= kCpuSse2;
  }
  if (amd && mmx && hasExtended && (extEdx & (1u << 31)) != 0) {
    flags |= kCpu3DNow;
    if ((extEdx & (1u << 30)) != 0) flags |= kCpu3DNowExt;
  }
  return flags;
}

uint32_t GetCpuFeatures() {
#ifdef SANDREL_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return 0;
  char vendor[12];
  // CPUID spreads the vendor name over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  unsigned la = 0, lb = 0, lc = 0, ld = 0;
  if (a < 1 || __get_cpuid(1, &la, &lb, &lc, &ld) == 0) return 0;
  unsigned ea = 0, eb = 0, ec = 0, ed = 0;
  // The highest extended leaf is asked for first; without leaf 0x80000001, ed is not used.
  bool extended = static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000001u &&
                  __get_cpuid(0x80000001u, &ea, &eb, &ec, &ed) != 0;
  return CpuFeaturesFrom(vendor, ld, extended, ed);
#else
  return 0;
#endif
}

}  // namespace base
