/*
 * Selects the tick service and installs an extension table that has the transition functions
 * filled in.
 */
#include "engine/win/transition_win.h"

#include "engine/extensions.h"
#include "engine/transition.h"
#include "engine/win/tick_timer_win.h"

namespace engine {

namespace {

EngineExtensions g_extensions;

}  // namespace

void InstallPlayerTransitions() {
  SetTickTimers(&Win32TickTimers());
  // Copying comes first, as it would overwrite slots filled earlier.
  g_extensions = Extensions();
  FillTransitionExtensions(&g_extensions);
  SetEngineExtensions(&g_extensions);
}

}  // namespace engine
