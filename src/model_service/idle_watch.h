#pragma once
// Stops mirel-llama after five minutes without model activity (chat, load,
// speech, transcribe), so an unused model does not hold the machine's memory.

#include <chrono>
#include <stop_token>

#include "src/model_service/runtime.h"

namespace mirel_desktop_lib {

inline constexpr std::chrono::seconds kIdleLimit{300};
inline constexpr std::chrono::seconds kIdleTickPeriod{5};

// One tick of the watcher, on the runtime's clock: when no request holds the
// process and the last activity lies 300 seconds or more back, the service
// is killed and reaped and the activity time cleared. True when it stopped.
bool idle_watch_tick(Runtime& runtime);

// Ticks at once and then every 5 seconds until `stop` (the application's
// task runtime's) is requested.
void watch_idle_helper(Runtime& runtime, std::stop_token stop);

} // namespace mirel_desktop_lib
