// Scope guards for the floating-point units of x86 processors, for routines whose results depend on
// the units' modes: each sets the modes for its scope and restores the ones before at its end. On
// other processors (or compilers without GNU inline assembly) they do nothing.
//   X87ExtendedPrecisionScope     the x87 unit at 64-bit precision (80-bit intermediates; 64-bit
//                                 Windows starts it at 53 bits) and rounding to nearest, ties to even
//   X87SseExtendedPrecisionScope  the same, and the SSE unit (MXCSR) rounding to nearest, ties to
//                                 even, with tiny values kept (no flush to zero, no denormals read as
//                                 zero), for routines with vector paths as well
// Flags of the x87 control word and of MXCSR as Intel's manuals define them.
#pragma once
#include <cstdint>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define BASE_FPU_X87 1
#if defined(__SSE2__)
#define BASE_FPU_SSE 1
#include <xmmintrin.h>
#endif
#endif

namespace base {

class X87ExtendedPrecisionScope {
 public:
  X87ExtendedPrecisionScope() {
#if defined(BASE_FPU_X87)
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    auto wanted = static_cast<uint16_t>((saved_ & ~(kPrecisionControl | kRoundingControl)) | kPrecision64);
    __asm__ volatile("fldcw %0" : : "m"(wanted));
#endif
  }
  ~X87ExtendedPrecisionScope() {
#if defined(BASE_FPU_X87)
    __asm__ volatile("fldcw %0" : : "m"(saved_));
#endif
  }
  X87ExtendedPrecisionScope(const X87ExtendedPrecisionScope&) = delete;
  X87ExtendedPrecisionScope& operator=(const X87ExtendedPrecisionScope&) = delete;

 private:
  static constexpr uint16_t kPrecisionControl = 0x0300;  // bits 8-9
  static constexpr uint16_t kPrecision64 = 0x0300;       // 64-bit mantissa
  static constexpr uint16_t kRoundingControl = 0x0C00;   // bits 10-11; 0 rounds to nearest
  uint16_t saved_ = 0;
};

class X87SseExtendedPrecisionScope {
 public:
  X87SseExtendedPrecisionScope() {
#if defined(BASE_FPU_SSE)
    savedCsr_ = _mm_getcsr();
    _mm_setcsr(savedCsr_ & ~(kFlushToZero | kRoundingControl | kDenormalsAreZero));
#endif
  }
  ~X87SseExtendedPrecisionScope() {
#if defined(BASE_FPU_SSE)
    _mm_setcsr(savedCsr_);
#endif
  }
  X87SseExtendedPrecisionScope(const X87SseExtendedPrecisionScope&) = delete;
  X87SseExtendedPrecisionScope& operator=(const X87SseExtendedPrecisionScope&) = delete;

 private:
  static constexpr uint32_t kFlushToZero = 0x8000;       // bit 15
  static constexpr uint32_t kRoundingControl = 0x6000;   // bits 13-14; 0 rounds to nearest
  static constexpr uint32_t kDenormalsAreZero = 0x0040;  // bit 6
  X87ExtendedPrecisionScope x87_;                        // set before MXCSR, restored after it
  uint32_t savedCsr_ = 0;
};

}  // namespace base

#undef BASE_FPU_SSE
#undef BASE_FPU_X87
