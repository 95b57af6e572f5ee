#include "engine/engine.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cpu_features.h"
#include "base/random.h"
#include "engine/element.h"
#include "engine/engine_hooks.h"
#include "base/memblock.h"
#include "engine/presentation.h"

namespace engine {

namespace {

const EngineHooks kNoHooks{};
const EnginePlatform kNoPlatform{};
const EngineHooks* g_hooks = &kNoHooks;
const EnginePlatform* g_platform = &kNoPlatform;

EngineBuild g_build = EngineBuild::kPlayer;
base::OsLock* g_drawingLock = nullptr;
void* g_module = nullptr;
uint32_t g_cpuFeatures = 0;

constexpr uint32_t kStringBufferSize = 260;     // title and text of an error box, as loaded
constexpr uint32_t kErrorBoxFlags = 0x2030;     // MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL
constexpr uint32_t kDllProcessAttach = 1;

uint32_t Ticks() { return g_platform->tickCount != nullptr ? g_platform->tickCount() : base::GetTickCountMs(); }

}  // namespace

const EngineHooks& Hooks() { return *g_hooks; }
const EnginePlatform& Platform() { return *g_platform; }
void SetEngineHooks(const EngineHooks* hooks) { g_hooks = hooks != nullptr ? hooks : &kNoHooks; }
void SetEnginePlatform(const EnginePlatform* platform) { g_platform = platform != nullptr ? platform : &kNoPlatform; }

void SetEngineBuild(EngineBuild build) { g_build = build; }
EngineBuild GetEngineBuild() { return g_build; }
bool IsControlBuild() { return g_build == EngineBuild::kControl; }
base::OsLock* GetDrawingLock() { return g_drawingLock; }

void AttachModule(void* instance, uint32_t reason) {
  if (reason != kDllProcessAttach) return;
  g_module = instance;
  SetTimerCounter(kTimerCounterStart);
}

void* GetModuleInstance() { return g_module; }
uint32_t GetCachedCpuFeatures() { return g_cpuFeatures; }

namespace {

int32_t CallClassInit(const void* slot, int32_t, void*) {
  auto init = *static_cast<base::StatusCode (*const*)()>(slot);
  init();
  return 1;
}

int32_t CallClassTerm(const void* slot, int32_t, void*) {
  auto term = *static_cast<void (*const*)()>(slot);
  term();
  return 1;
}

}  // namespace

base::StatusCode StartEngine() {
  const EngineHooks& h = Hooks();
  base::SetRandomSeed(Ticks());
  g_cpuFeatures = base::GetCpuFeatures();
  bool control = IsControlBuild();
  if (control) {
    if (g_drawingLock == nullptr) g_drawingLock = new base::OsLock;
    if (h.initPrinting != nullptr) h.initPrinting();
    if (h.initSound != nullptr) h.initSound();
  }
  if (h.initScriptEngine != nullptr) h.initScriptEngine();
  if (Platform().loadCursors != nullptr) Platform().loadCursors();
  if (h.createRasterTables != nullptr) h.createRasterTables();
  if (h.initFonts != nullptr) h.initFonts();
  if (control && h.startMediaEngine != nullptr) h.startMediaEngine();
  ForEachClassSlot(GetElementTables().types, offsetof(ElementType, classInit), CallClassInit, nullptr);
  return base::kSuccess;
}

void StopEngine() {
  const EngineHooks& h = Hooks();
  bool control = IsControlBuild();
  ForEachClassSlot(GetElementTables().types, offsetof(ElementType, classTerm), CallClassTerm, nullptr);
  if (control && h.stopMediaEngine != nullptr) h.stopMediaEngine();
  if (h.termFonts != nullptr) h.termFonts();
  if (h.freeRasterTables != nullptr) h.freeRasterTables();
  if (Platform().freeCursors != nullptr) Platform().freeCursors();
  if (h.termScriptEngine != nullptr) h.termScriptEngine();
  if (control) {
    if (h.termSound != nullptr) h.termSound();
    if (h.termPrinting != nullptr) h.termPrinting();
    delete g_drawingLock;
    g_drawingLock = nullptr;
  }
}

// --- Error boxes ---

char* FormatErrorText(const char* format, const uintptr_t* args, uint32_t count) {
  if (format == nullptr) return nullptr;
  std::string out;
  int32_t next = static_cast<int32_t>(count) - 1;  // placeholders take the arguments last to first
  auto take = [&]() -> uintptr_t { return next >= 0 && args != nullptr ? args[next--] : 0; };
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false;
    for (; *p == '-' || *p == '0' || *p == '#'; ++p) {
      if (*p == '-') left = true;
      if (*p == '0') zero = true;
    }
    uint32_t width = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p) width = std::min<uint32_t>(width * 10 + (*p - '0'), 4096);
    while (*p == 'l' || *p == 'h') ++p;
    std::string field;
    char conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i':
        field = std::to_string(static_cast<int32_t>(take()));
        break;
      case 'u':
        field = std::to_string(static_cast<uint32_t>(take()));
        break;
      case 'x':
      case 'X': {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, conversion == 'x' ? "%x" : "%X", static_cast<uint32_t>(take()));
        field = buffer;
        break;
      }
      case 'c':
        field = std::string(1, static_cast<char>(take()));
        break;
      case 's': {
        const char* text = reinterpret_cast<const char*>(take());
        field = text != nullptr ? text : "(null)";
        zero = false;
        break;
      }
      default:  // not a conversion: kept as it stands
        out.append(start, static_cast<size_t>(p - start) + (conversion != 0 ? 1 : 0));
        if (conversion == 0) --p;
        continue;
    }
    if (field.size() < width) {
      size_t pad = width - field.size();
      if (left) {
        field.append(pad, ' ');
      } else if (zero) {
        size_t sign = !field.empty() && field[0] == '-' ? 1 : 0;
        field.insert(sign, pad, '0');
      } else {
        field.insert(0, pad, ' ');
      }
    }
    out += field;
  }
  auto* block = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(out.size() + 1)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, out.c_str(), out.size() + 1);
  return block;
}

int32_t ShowErrorBoxArgs(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber,
                         const uintptr_t* args, uint32_t count) {
  if (context != nullptr) {
    if (context->source == kSourceNoFile || context->source == kSourceOffscreen) return 0;
    PresentationInfo info;
    if (GetPresentationInfo(context, &info) != 0 && (info.style & kStyleNoErrorBoxes) != 0) return 0;
  }
  const EnginePlatform& platform = Platform();
  if (platform.loadString == nullptr || platform.messageBox == nullptr) return 0;
  char title[kStringBufferSize];
  char text[kStringBufferSize];
  if (platform.loadString(titleNumber, title, sizeof title) == 0) return 0;
  if (platform.loadString(textNumber, text, sizeof text) == 0) return 0;
  void* owner = context != nullptr ? context->window : nullptr;
  if (count == 0) return platform.messageBox(owner, text, title, kErrorBoxFlags);
  char* formatted = FormatErrorText(text, args, count);
  if (formatted == nullptr) return 0;
  int32_t result = platform.messageBox(owner, formatted, title, kErrorBoxFlags);
  base::OwnFreeMem(formatted);
  return result;
}

}  // namespace engine
