// Scope guards for the x87 unit: extended (64-bit mantissa) precision for the routines that rely on
// 80-bit intermediates (Win64 starts the unit at 53 bits), restored at the end of the scope. On
// processors without an x87 unit they do nothing.
#pragma once
#include <cstdint>

namespace base {

class ExtendedPrecisionScope {
 public:
  ExtendedPrecisionScope() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    uint16_t wanted = static_cast<uint16_t>(saved_ | 0x0300);  // precision control: 64 bits
    if (wanted != saved_) __asm__ volatile("fldcw %0" : : "m"(wanted));
#endif
  }
  ~ExtendedPrecisionScope() {
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(saved_));
#endif
  }
  ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
  ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;

 private:
  uint16_t saved_ = 0;
};

}  // namespace base
