/*
 * Connects the animation clock to the engine in one call: the tick timers first, then the hook and
 * extension tables, each copied from the current one, filled and set again.
 */
#include "engine/win/animation_win.h"

#include "engine/animation.h"
#include "engine/extensions.h"
#include "engine/win/tick_timer_win.h"

namespace engine {

namespace {

EngineHooks g_hooks;
EngineExtensions g_extensions;

}  // namespace

void InstallPlayerAnimation() {
  SetTickTimers(&Win32TickTimers());
  g_hooks = Hooks();
  FillAnimationHooks(&g_hooks);
  SetEngineHooks(&g_hooks);
  g_extensions = Extensions();
  FillAnimationExtensions(&g_extensions);
  SetEngineExtensions(&g_extensions);
}

}  // namespace engine
