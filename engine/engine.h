// The engine's program-wide start and stop.
//
// StartEngine runs, in this order: random seed from the tick count, processor features, the script
// dictionaries, common controls and cursors, the raster tables, the font registry, and the
// ClassInit of every element type; StopEngine undoes it in reverse. The control build (build.h) adds
// the process-wide drawing lock and the services the control plugs in: printing and sound before
// the scripts, the media engine after the fonts.
//
// Memory: nothing is handed out.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace engine {

// What the control build plugs into the engine's start and stop (every slot of the table that is
// not installed does nothing), and the sounds it stops when a presentation closes.
struct ControlServices {
  base::StatusCode (*initPrinting)() = [] { return base::kSuccess; };
  void (*termPrinting)() = [] {};
  base::StatusCode (*initSound)() = [] { return base::kSuccess; };  // with the Layer III tables
  void (*termSound)() = [] {};
  base::StatusCode (*startMediaEngine)() = [] { return base::kSuccess; };
  void (*stopMediaEngine)() = [] {};
  void (*stopAllSounds)() = [] {};
};
const ControlServices& GetControlServices();
void SetControlServices(const ControlServices* services);  // null: the do-nothing table

// On attach (reason 1) keeps the module instance and sets the timer counter to 0x100.
void AttachModule(void* instance, uint32_t reason);
void* GetModuleInstance();
base::StatusCode StartEngine();
void StopEngine();
// The processor features (base/cpu_features.h) as StartEngine found them.
uint32_t GetCachedCpuFeatures();

}  // namespace engine
