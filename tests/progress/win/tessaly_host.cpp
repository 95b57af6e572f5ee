// A setup program's stand-in for tests and the demo: loads tessaly.dll and drives it by the steps on
// its command line, in order.
//
//   tessaly_host.exe <tessaly.dll> [/G] step...
//   create[:P]          Update(0) (P: the placement used by the next update; default 4)
//   type:N              WM_APP+1 with frame type 0 or 1
//   flash:TITLE|FILE    WM_APP+1 with type 2, the application title and the movie file
//   update:V:TEXT       Update(1) with per mille V and TEXT ("\n" in TEXT is a line feed)
//   hide                Update(2)
//   finish              Update(3)
//   pump:MS             handles messages for MS milliseconds
//   expect-hidden       exit code 3 when the dialog is visible
//   time:N              N updates with a new value each, every one repainted at once (RedrawWindow with
//                       RDW_UPDATENOW over the dialog and its frame); prints the mean time of one
// "/G" is only looked at by the library (it makes the dialog a child setup's). Exit code 0, 2 for a bad
// command line or a library that does not load.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/win/pump.h"

namespace {

using UpdateFunction = intptr_t(WINAPI*)(int32_t, int32_t, const void*, const char*, int32_t, int32_t);

std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      out.push_back('\n');
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tessaly_host <tessaly.dll> [/G] step...\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  auto update = library != nullptr
                    ? reinterpret_cast<UpdateFunction>(reinterpret_cast<void*>(GetProcAddress(library, "Update")))
                    : nullptr;
  if (update == nullptr) {
    std::fprintf(stderr, "tessaly_host: cannot load Update from %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  HWND dialog = nullptr;
  int32_t placement = 4;
  for (int i = 2; i < argc; ++i) {
    const char* step = argv[i];
    if (std::strcmp(step, "/G") == 0) continue;
    if (std::strncmp(step, "create", 6) == 0) {
      if (step[6] == ':') placement = std::atoi(step + 7);
      dialog = reinterpret_cast<HWND>(update(0, placement, nullptr, nullptr, 0, 0));
    } else if (std::strncmp(step, "type:", 5) == 0) {
      SendMessageA(dialog, WM_APP + 1, std::atoi(step + 5), 0);
    } else if (std::strncmp(step, "flash:", 6) == 0) {
      std::string texts = step + 6;
      size_t bar = texts.find('|');
      std::string title = texts.substr(0, bar);
      std::string movie = bar == std::string::npos ? "" : texts.substr(bar + 1);
      const char* pair[2] = {title.c_str(), movie.c_str()};
      SendMessageA(dialog, WM_APP + 1, 2, reinterpret_cast<LPARAM>(pair));
    } else if (std::strncmp(step, "update:", 7) == 0) {
      char* rest = nullptr;
      long value = std::strtol(step + 7, &rest, 10);
      std::string text = (rest != nullptr && *rest == ':') ? Unescape(rest + 1) : "";
      update(1, placement, nullptr, text.c_str(), static_cast<int32_t>(value), 0);
    } else if (std::strcmp(step, "hide") == 0) {
      update(2, 0, nullptr, nullptr, 0, 0);
    } else if (std::strcmp(step, "finish") == 0) {
      update(3, 0, nullptr, nullptr, 0, 0);
    } else if (std::strncmp(step, "pump:", 5) == 0) {
      tests::PumpFor(static_cast<DWORD>(std::atoi(step + 5)));
    } else if (std::strncmp(step, "time:", 5) == 0) {
      int count = std::max(1, std::atoi(step + 5));
      LARGE_INTEGER frequency{}, start{}, end{};
      QueryPerformanceFrequency(&frequency);
      QueryPerformanceCounter(&start);
      for (int n = 0; n < count; ++n) {
        update(1, placement, nullptr, "Zeitmessung", n % 1001, 0);
        RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (n % 1001 == 1000) update(0, placement, nullptr, nullptr, 0, 0);  // the value may fall again
      }
      QueryPerformanceCounter(&end);
      double us = 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart / count;
      std::printf("tessaly_host: %d bar updates, %.1f us each (value change to repainted window)\n", count, us);
    } else if (std::strcmp(step, "expect-hidden") == 0) {
      if (dialog != nullptr && IsWindowVisible(dialog)) return 3;
    } else {
      std::fprintf(stderr, "tessaly_host: unknown step %s\n", step);
      return 2;
    }
  }
  return 0;
}
