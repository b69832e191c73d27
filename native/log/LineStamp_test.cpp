/*
 * Checks lineStamp against fixed instants in several zones set as POSIX TZ strings. InZone sets TZ
 * for one case and on leaving puts back what was there, or unsets it, calling tzset each time so
 * localtime_r sees the change.
 */
#include "native/log/LineStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace mirel::log {
namespace {

using namespace std::chrono;

// The zone is set as POSIX writes it, so no zone files are needed.
class InZone {
public:
    explicit InZone(const char* zone)
    {
        // An unset TZ leaves was_ empty, which the destructor reads as "unset it again".
        if (const char* was = std::getenv("TZ"))
            was_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~InZone()
    {
        if (was_.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", was_.c_str(), 1);
        ::tzset();
    }

private:
    std::string was_;
};

TEST(LineStamp, LocalTimeToTheMillisecondWithItsOffset)
{
    struct Case {
        const char* name;
        const char* zone;
        system_clock::time_point time;
        const char* stamp;
    };
    const system_clock::time_point summer = sys_days{2025y / May / 2} + 12h + 3min + 7s + 123ms;
    // One millisecond before midnight UTC, so +0100 carries it into 1 February and -0330 takes it
    // back to 20:29:59.999 the same day.
    const system_clock::time_point winter = sys_days{2025y / January / 31} + 23h + 59min + 59s + 999ms;
    // The last case, 1 ms before the epoch, shows the floor to -1 s leaving 999 ms.
    const std::vector<Case> cases = {
        {"UTC", "UTC0", summer, "2025-05-02 12:03:07.123 +0000"},
        {"summer time east of UTC", "CET-1CEST,M3.5.0,M10.5.0/3", summer, "2025-05-02 14:03:07.123 +0200"},
        {"winter time, into the next day", "CET-1CEST,M3.5.0,M10.5.0/3", winter, "2025-02-01 00:59:59.999 +0100"},
        {"half an hour west of UTC", "NST3:30NDT,M3.2.0,M11.1.0", winter, "2025-01-31 20:29:59.999 -0330"},
        {"a whole second", "UTC0", sys_days{2025y / May / 2}, "2025-05-02 00:00:00.000 +0000"},
        {"just before 1970", "UTC0", system_clock::time_point{} - 1ms, "1969-12-31 23:59:59.999 +0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so each case's zone is undone before the next is set.
        InZone zone(c.zone);
        EXPECT_EQ(lineStamp(c.time), c.stamp);
    }
}

} // namespace
} // namespace mirel::log
