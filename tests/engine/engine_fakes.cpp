/*
 * Replaces the engine's platform, control service and script seams with functions that write to a
 * shared log, and its screen with a pixel buffer in memory. Tests compare that log as text, so the
 * exact wording and number format of its lines are part of the tests. InstallFakes resets the
 * state and hands the engine pointers to globals here, which therefore stay valid until
 * RemoveFakes takes them back. The string lookup and the tick count leave no line in the log.
 */
#include "tests/engine/engine_fakes.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "engine/build.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"

namespace engine {

namespace {

std::vector<std::string> g_log;
std::map<uint32_t, std::string> g_strings;
FakeScript g_script = nullptr;
int g_tooltipObject = 0;
EnginePlatform g_platform;
ControlServices g_control;
ViewSurface g_view;
std::vector<uint32_t> g_pixels;

std::string Rect(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

// At least six digits, wide enough for a colour; a larger timer identifier is written in full, as
// %06X sets only a minimum.
std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", v);
  return b;
}

// Resizing can move the pixel buffer, so the whole view is rebuilt with the new address. This also
// resets the language and any other field a test has changed. With 4 bytes per pixel and no
// padding, the pitch is simply width * 4.
void MakeView(int32_t width, int32_t height) {
  g_pixels.assign(static_cast<size_t>(width) * height, 0);
  g_view = ViewSurface{};
  g_view.bits = reinterpret_cast<uint8_t*>(g_pixels.data());
  g_view.rect = PixelRect{0, 0, width, height};
  g_view.pitch = width * 4;
  g_view.bitsPerPixel = 32;
  g_view.bytesPerPixel = 4;
  g_view.info.imageSize = static_cast<uint32_t>(width * height * 4);
}

// Logs before it calls the test's script, so that lines caused by the script follow the line of
// their event.
int32_t RecordScript(PresentationContext* c, void*, ElementInstance* i, int32_t e) {
  g_log.push_back("script " + std::to_string(i->sequence) + " " + std::to_string(e));
  if (g_script != nullptr) g_script(c, i, e);
  return 1;
}
const ScriptRuns kRecordedRuns = {RecordScript, [](PresentationContext*, ElementInstance*, const char*) { return 0; },
                                  [](PresentationContext*) { return 0; }};

// Assigns fresh tables first, so that a function a test has replaced through FakePlatform does not
// carry over into the next test.
void Fill() {
  ControlServices& h = g_control;
  h = ControlServices{};
  h.initPrinting = [] {
    g_log.push_back("initPrinting");
    return base::kSuccess;
  };
  h.termPrinting = [] { g_log.push_back("termPrinting"); };
  h.initSound = [] {
    g_log.push_back("initSound");
    return base::kSuccess;
  };
  h.termSound = [] { g_log.push_back("termSound"); };
  h.startMediaEngine = [] {
    g_log.push_back("startMediaEngine");
    return base::kSuccess;
  };
  h.stopMediaEngine = [] { g_log.push_back("stopMediaEngine"); };
  h.stopAllSounds = [] { g_log.push_back("stopAllSounds"); };

  EnginePlatform& p = g_platform;
  p = EnginePlatform{};
  p.setTimer = [](void*, uint32_t id, uint32_t interval) -> uintptr_t {
    g_log.push_back("setTimer " + Hex(id) + " " + std::to_string(interval));
    // Differs from the identifier passed in, so a test can tell which of the two numbers the
    // engine handed on.
    return id + 1;
  };
  p.killTimer = [](void*, uint32_t id) { g_log.push_back("killTimer " + Hex(id)); };
  p.loadString = [](uint32_t number, char* buffer, uint32_t size) -> uint32_t {
    auto it = g_strings.find(number);
    // An unknown number gives 0, like a missing resource. Otherwise snprintf cuts the text to the
    // buffer, and the length returned is that of the cut text.
    if (it == g_strings.end() || size == 0) return 0;
    std::snprintf(buffer, size, "%s", it->second.c_str());
    return static_cast<uint32_t>(std::strlen(buffer));
  };
  p.messageBox = [](void*, const char* text, const char* title, uint32_t flags) {
    g_log.push_back(std::string("box ") + title + "|" + text + "|" + Hex(flags));
    return 1;
  };
  p.createTooltipWindow = [](void*) -> void* {
    g_log.push_back("createTooltip");
    return &g_tooltipObject;
  };
  p.destroyTooltipWindow = [](void*) { g_log.push_back("destroyTooltip"); };
  p.addTool = [](void*, void*, uint32_t id, const PixelRect& r, const char* text) {
    g_log.push_back("addTool " + std::to_string(id) + " " + Rect(r) + " " + text);
    return true;
  };
  p.removeTool = [](void*, void*, uint32_t id) { g_log.push_back("removeTool " + std::to_string(id)); };
  p.loadCursors = [] { g_log.push_back("loadCursors"); };
  p.freeCursors = [] { g_log.push_back("freeCursors"); };
  p.tickCount = [] { return 42u; };
}

}  // namespace

std::vector<std::string>& Log() { return g_log; }
void SetFakeViewSize(int32_t width, int32_t height) { MakeView(width, height); }
void SetFakeString(uint32_t number, const std::string& text) { g_strings[number] = text; }
void ClearFakeStrings() { g_strings.clear(); }
void SetFakeScript(FakeScript script) { g_script = script; }
EnginePlatform& FakePlatform() { return g_platform; }
ViewSurface* FakeView() { return &g_view; }
// Masks out the top byte, so only the colour is compared. The coordinates are not checked and must
// lie inside the view.
uint32_t FakeViewPixel(int32_t x, int32_t y) {
  return g_pixels[static_cast<size_t>(y) * static_cast<size_t>(g_view.rect.width) + x] & 0xFFFFFF;
}

void InstallFakes() {
  Fill();
  g_log.clear();
  MakeView(640, 480);
  g_strings.clear();
  g_script = nullptr;
  SetEnginePlatform(&g_platform);
  SetControlServices(&g_control);
  SetScriptRuns(&kRecordedRuns);
}

// Also drops the test's element tables and returns to the player build, since both are engine-wide
// and would affect the next test.
void RemoveFakes() {
  SetEnginePlatform(nullptr);
  SetControlServices(nullptr);
  SetScriptRuns(nullptr);
  SetElementTables(nullptr);
  SetEngineBuild(EngineBuild::kPlayer);
}

// The random suffix keeps test runs in parallel apart; removing the path first ensures an empty
// folder even if the name was already taken.
std::filesystem::path MakeTempFolder(const std::string& name) {
  std::random_device random;
  auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace engine
