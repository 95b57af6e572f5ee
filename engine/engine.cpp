/*
 * Starts and stops the program-wide services, and holds the module instance, the processor
 * features and the table of control services. StartEngine and StopEngine each read that table and
 * the build kind for themselves, so both have to be the same at the two calls, or a started
 * service would not be stopped. The element types' class functions are reached through
 * CallClassSlot, last at the start and first at the stop, while fonts and raster tables exist.
 */
#include "engine/engine.h"

#include <cstddef>

#include "base/cpu_features.h"
#include "base/random.h"
#include "engine/build.h"
#include "engine/element.h"
#include "engine/platform.h"
#include "engine/script_host.h"
#include "render/font_manager.h"
#include "render/raster.h"

namespace engine {

namespace {

constexpr uint32_t kDllProcessAttach = 1;

const ControlServices kNoControlServices{};
// Never null: SetControlServices replaces null with the do-nothing table, so GetControlServices
// can dereference it without a test.
const ControlServices* g_controlServices = &kNoControlServices;
void* g_module = nullptr;
uint32_t g_cpuFeatures = 0;

// A ForEachClassSlot callback: calls the slot's function (of type Slot) without arguments; 1 goes on.
template <typename Slot>
int32_t CallClassSlot(const void* slot, int32_t, void*) {
  (*static_cast<const Slot*>(slot))();
  return 1;
}

}  // namespace

const ControlServices& GetControlServices() { return *g_controlServices; }
void SetControlServices(const ControlServices* services) {
  g_controlServices = services != nullptr ? services : &kNoControlServices;
}

void AttachModule(void* instance, uint32_t reason) {
  if (reason != kDllProcessAttach) return;
  g_module = instance;
  SetTimerCounter(kTimerCounterStart);
}

void* GetModuleInstance() { return g_module; }
uint32_t GetCachedCpuFeatures() { return g_cpuFeatures; }

base::StatusCode StartEngine() {
  const ControlServices& control = GetControlServices();
  base::SetRandomSeed(Platform().tickCount());
  g_cpuFeatures = base::GetCpuFeatures();
  bool controlBuild = IsControlBuild();
  if (controlBuild) {
    CreateDrawingLock();
    control.initPrinting();
    control.initSound();
  }
  InitScripts();
  Platform().loadCursors();
  render::CreateRasterTables();
  render::InitFonts(nullptr);
  if (controlBuild) control.startMediaEngine();
  // Offset and slot type must name the same ElementType field, because CallClassSlot casts the
  // slot's address unchecked. It also drops the returned status.
  ForEachClassSlot(GetElementTables().elementTypeTable, offsetof(ElementType, classInit),
                   CallClassSlot<decltype(ElementType::classInit)>, nullptr);
  return base::kSuccess;
}

void StopEngine() {
  const ControlServices& control = GetControlServices();
  bool controlBuild = IsControlBuild();
  ForEachClassSlot(GetElementTables().elementTypeTable, offsetof(ElementType, classTerm),
                   CallClassSlot<decltype(ElementType::classTerm)>, nullptr);
  if (controlBuild) control.stopMediaEngine();
  render::TermFonts();
  render::FreeRasterTables();
  Platform().freeCursors();
  TermScripts();
  if (controlBuild) {
    control.termSound();
    control.termPrinting();
    FreeDrawingLock();
  }
}

}  // namespace engine
