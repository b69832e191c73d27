/*
 * Formats a time point as a log stamp: the whole seconds go through localtime_r and strftime for
 * the local date, time and %z offset, and the part below a second is added as three digits of
 * milliseconds.
 */
#include "native/log/LineStamp.h"

#include <cstdio>
#include <ctime>

namespace mirel::log {

std::string lineStamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    // Whole seconds rounded down, also before 1970, so that the
    // milliseconds are never negative.
    const auto seconds = floor<std::chrono::seconds>(since);
    // One millisecond before 1970 floors to -1 s, leaving 999 ms rather than -1.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(since - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    // A time localtime_r cannot convert still gets a stamp of the same shape, all zeros.
    if (!::localtime_r(&whole, &local))
        return "0000-00-00 00:00:00.000 +0000";
    char date[32];
    char offset[8];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::strftime(offset, sizeof offset, "%z", &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s.%03lld %s", date, static_cast<long long>(milliseconds), offset);
    return stamp;
}

} // namespace mirel::log
