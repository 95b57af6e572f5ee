// The largest single allocation made while a test watches, for checks that a decoder sizes nothing
// from a header before the data could fill it. It counts through the sanitizer's allocation hook, so it
// sees only the builds with AddressSanitizer (the native preset); elsewhere Available() is false and
// the check is left to those builds.
#pragma once
#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANDREL_ALLOCATION_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SANDREL_ALLOCATION_HOOK 1
#endif

#ifdef SANDREL_ALLOCATION_HOOK
// The sanitizer runtime's interface (GCC does not install its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace tests {

class LargestAllocation {
 public:
  // Starts watching: the largest allocation from now on (on any thread) until the object goes.
  LargestAllocation() {
#ifdef SANDREL_ALLOCATION_HOOK
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    (void)installed;
    Largest() = 0;
    Watching() = true;
#endif
  }
  ~LargestAllocation() { Watching() = false; }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  static bool Available() {
#ifdef SANDREL_ALLOCATION_HOOK
    return true;
#else
    return false;
#endif
  }
  size_t Bytes() const { return Largest(); }

 private:
  static std::atomic<size_t>& Largest() {
    static std::atomic<size_t> largest{0};
    return largest;
  }
  static std::atomic<bool>& Watching() {
    static std::atomic<bool> watching{false};
    return watching;
  }
  static void OnMalloc(const volatile void*, size_t size) {
    if (!Watching()) return;
    size_t seen = Largest();
    while (size > seen && !Largest().compare_exchange_weak(seen, size)) {}
  }
  static void OnFree(const volatile void*) {}
};

}  // namespace tests
