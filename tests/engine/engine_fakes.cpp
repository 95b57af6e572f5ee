#include "tests/engine/engine_fakes.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "engine/element.h"
#include "engine/engine.h"
#include "engine/presentation.h"

namespace engine {

namespace {

std::vector<std::string> g_log;
PixelRect g_view{0, 0, 640, 480};
std::map<uint32_t, std::string> g_strings;
FakeScript g_script = nullptr;
int g_viewObject = 0;
EngineHooks g_hooks;
EnginePlatform g_platform;

std::string Rect(const PixelRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height);
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", v);
  return b;
}

void Fill() {
  EngineHooks& h = g_hooks;
  h = EngineHooks{};
  h.initScriptEngine = [] { g_log.push_back("initScriptEngine"); return base::kSuccess; };
  h.termScriptEngine = [] { g_log.push_back("termScriptEngine"); };
  h.createScriptState = [](PresentationContext*) { g_log.push_back("createScriptState"); return base::kSuccess; };
  h.freeScriptState = [](PresentationContext*) { g_log.push_back("freeScriptState"); };
  h.runEventScript = [](PresentationContext* c, void*, ElementInstance* i, int32_t e) {
    g_log.push_back("script " + std::to_string(i->sequence) + " " + std::to_string(e));
    if (g_script != nullptr) g_script(c, i, e);
    return 1;
  };
  h.freePausedScript = [](void*) { g_log.push_back("freePausedScript"); };
  h.initFonts = [] { g_log.push_back("initFonts"); return base::kSuccess; };
  h.termFonts = [] { g_log.push_back("termFonts"); };
  h.registerEmbeddedFile = [](PresentationContext*, const char* name, uint64_t offset, uint32_t size) {
    g_log.push_back(std::string("embedded ") + name + " " + std::to_string(offset) + " " + std::to_string(size));
  };
  h.createRasterTables = [] { g_log.push_back("createRasterTables"); return base::kSuccess; };
  h.freeRasterTables = [] { g_log.push_back("freeRasterTables"); };
  h.fillRectAA = [](ViewSurface*, const PixelRect& r, uint32_t c, const PixelRect&) {
    g_log.push_back("fillRectAA " + Rect(r) + " " + Hex(c));
  };
  h.fillRect = [](ViewSurface*, const PixelRect& r, uint32_t c, const PixelRect&) {
    g_log.push_back("fillRect " + Rect(r) + " " + Hex(c));
  };
  h.fillShape = [](ViewSurface*, const ElementInstance* i, uint32_t c, const PixelRect&) {
    g_log.push_back("fillShape " + std::to_string(i->shape) + " " + Hex(c));
  };
  h.invertShape = [](ViewSurface*, const ElementInstance* i, const PixelRect&) {
    g_log.push_back("invertShape " + std::to_string(i->shape));
  };
  h.drawLine = [](ViewSurface*, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
    g_log.push_back("line " + std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," +
                    std::to_string(y1) + " " + Hex(c));
  };
  h.getViewRect = [](ViewSurface*, PixelRect* r) {
    *r = g_view;
    return true;
  };
  h.presentRect = [](PresentationContext*, const PixelRect& r) { g_log.push_back("present " + Rect(r)); };
  h.redrawRect = [](PresentationContext*, int32_t effect, int32_t speed, const PixelRect& r) {
    g_log.push_back("redraw " + std::to_string(effect) + " " + std::to_string(speed) + " " + Rect(r));
    return 1;
  };
  h.startAnimationClock = [](PresentationContext*) { g_log.push_back("startAnimationClock"); return base::kSuccess; };
  h.stopAnimationClock = [](PresentationContext*) { g_log.push_back("stopAnimationClock"); };
  h.prepareKeyframes = [](PresentationContext*, void**) { g_log.push_back("prepareKeyframes"); return 1234u; };
  h.initPrinting = [] { g_log.push_back("initPrinting"); return base::kSuccess; };
  h.termPrinting = [] { g_log.push_back("termPrinting"); };
  h.initSound = [] { g_log.push_back("initSound"); return base::kSuccess; };
  h.termSound = [] { g_log.push_back("termSound"); };
  h.startMediaEngine = [] { g_log.push_back("startMediaEngine"); return base::kSuccess; };
  h.stopMediaEngine = [] { g_log.push_back("stopMediaEngine"); };
  h.stopAllSounds = [] { g_log.push_back("stopAllSounds"); };

  EnginePlatform& p = g_platform;
  p = EnginePlatform{};
  p.setTimer = [](void*, uint32_t id, uint32_t interval) -> uintptr_t {
    g_log.push_back("setTimer " + Hex(id) + " " + std::to_string(interval));
    return id + 1;
  };
  p.killTimer = [](void*, uint32_t id) { g_log.push_back("killTimer " + Hex(id)); };
  p.loadString = [](uint32_t number, char* buffer, uint32_t size) -> uint32_t {
    auto it = g_strings.find(number);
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
    return &g_viewObject;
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
void SetFakeViewSize(int32_t width, int32_t height) { g_view = PixelRect{0, 0, width, height}; }
void SetFakeString(uint32_t number, const std::string& text) { g_strings[number] = text; }
void ClearFakeStrings() { g_strings.clear(); }
void SetFakeScript(FakeScript script) { g_script = script; }
EngineHooks& FakeHooks() { return g_hooks; }
EnginePlatform& FakePlatform() { return g_platform; }
ViewSurface* FakeView() { return reinterpret_cast<ViewSurface*>(&g_viewObject); }

void InstallFakes() {
  Fill();
  g_log.clear();
  g_view = PixelRect{0, 0, 640, 480};
  g_strings.clear();
  g_script = nullptr;
  SetEngineHooks(&g_hooks);
  SetEnginePlatform(&g_platform);
}

void RemoveFakes() {
  SetEngineHooks(nullptr);
  SetEnginePlatform(nullptr);
  SetElementTables(nullptr);
  SetEngineBuild(EngineBuild::kPlayer);
}

std::filesystem::path MakeTempFolder(const std::string& name) {
  std::random_device random;
  auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace engine
