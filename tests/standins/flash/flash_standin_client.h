// The test side of the Flash control stand-in (swflash.ocx of this folder): the module loaded into the
// test's process (so that its record outlives the objects that load and free it), its registration in
// the prefix's registry, its record of calls, and small movies for it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standins {

class FlashStandin {
 public:
  explicit FlashStandin(const std::string& path);
  ~FlashStandin();
  FlashStandin(const FlashStandin&) = delete;
  FlashStandin& operator=(const FlashStandin&) = delete;
  bool Loaded() const { return module_ != nullptr; }
  bool Register();
  void Unregister();
  // The calls recorded since the last Reset, one a line.
  std::string Calls() const;
  void Reset();

 private:
  HMODULE module_ = nullptr;
};

// A path of the build (a Unix path under Wine) as a Windows path on drive Z:.
std::string WindowsPathOf(const char* path);

// A minimal uncompressed SWF movie of `frames` frames (header only).
std::vector<uint8_t> SwfMovie(uint16_t frames);

}  // namespace standins
