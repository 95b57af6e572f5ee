// The tick timers over the system's multimedia timers: timeSetEvent (periodic or one-shot) whose
// callback only posts the tick to the window with PostMessage, timeBeginPeriod/timeEndPeriod for the
// resolution, QueryPerformanceCounter for the clock.
//
// The callback runs on the system's timer thread and reads only the service's own slot table (a
// window, a message, the payload form and whether the last tick still waits), never a presentation.
//
// Memory: the service is a static of the module; at most kMaxWin32TickTimers timers run at once.
#pragma once
#include <cstdint>

#include "engine/tick_timer.h"

namespace engine {

inline constexpr uint32_t kMaxWin32TickTimers = 64;

TickTimerService& Win32TickTimers();

}  // namespace engine
