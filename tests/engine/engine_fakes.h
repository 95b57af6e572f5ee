// Recording fakes for the framework and presentation tests: the engine's platform table and the
// control build's services append a line to Log() for every call, message boxes are recorded and
// answered, never shown; event scripts are recorded ("script <sequence> <event>") and may run a test's
// own code; the view is a real 32-bit back buffer in memory of a fixed rectangle, so the framework's
// drawing lands in pixels a test reads back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform.h"

namespace engine {

struct PresentationContext;
struct ElementInstance;
struct ViewSurface;
struct EnginePlatform;

std::vector<std::string>& Log();
// The fake view's rectangle (its pixels are cleared to 0), and the fake strings of the string table
// (number -> text).
void SetFakeViewSize(int32_t width, int32_t height);
void SetFakeString(uint32_t number, const std::string& text);
void ClearFakeStrings();
// An event script run by the fake interpreter: called for (sequence, event).
using FakeScript = void (*)(PresentationContext* context, ElementInstance* instance, int32_t event);
void SetFakeScript(FakeScript script);
// Installs the recording tables (and clears the log); RemoveFakes puts the empty ones back.
void InstallFakes();
void RemoveFakes();
EnginePlatform& FakePlatform();
ViewSurface* FakeView();
// The pixel (0x00RRGGBB) of the fake view at (x, y).
uint32_t FakeViewPixel(int32_t x, int32_t y);

// A fresh empty folder under the temporary folder, removed by the caller.
std::filesystem::path MakeTempFolder(const std::string& name);

}  // namespace engine
