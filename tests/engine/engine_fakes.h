// Recording fakes of the engine's hook and platform tables for the framework and presentation tests:
// every call appends a line to Log(); views have a fixed rectangle; message boxes are recorded and
// answered, never shown.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_hooks.h"

namespace engine {

std::vector<std::string>& Log();
// The fake view's rectangle, and the fake strings of the string table (number -> text).
void SetFakeViewSize(int32_t width, int32_t height);
void SetFakeString(uint32_t number, const std::string& text);
void ClearFakeStrings();
// An event script run by the fake interpreter: called for (sequence, event).
using FakeScript = void (*)(PresentationContext* context, ElementInstance* instance, int32_t event);
void SetFakeScript(FakeScript script);
// Installs the recording tables (and clears the log); RemoveFakes puts the empty ones back.
void InstallFakes();
void RemoveFakes();
EngineHooks& FakeHooks();
EnginePlatform& FakePlatform();
ViewSurface* FakeView();

// A fresh empty folder under the temporary folder, removed by the caller.
std::filesystem::path MakeTempFolder(const std::string& name);

}  // namespace engine
