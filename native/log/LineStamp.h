#pragma once
// The time each line of Mirel's log carries in front, as logs do: the
// local date and time to the millisecond, with the offset from UTC, so
// that lines of one day read in order and stay exact across a change of
// the clocks ("2025-05-02 14:03:07.123 +0200").

#include <chrono>
#include <string>

namespace mirel::log {

std::string lineStamp(std::chrono::system_clock::time_point time);

} // namespace mirel::log
