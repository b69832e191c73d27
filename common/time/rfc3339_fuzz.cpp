#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/time/rfc3339.h"

// Whatever reads as an instant must be written and read back as the same
// instant, when the clock type can hold it (nanoseconds in 64 bits reach
// from 1678 to 2262).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto instant = mirel::parseRfc3339(text);
    if (!instant)
        return 0;
    if (instant->nanoseconds >= 1'000'000'000)
        std::abort();
    constexpr std::int64_t kLimit = 9'000'000'000; // seconds, inside the clock's range
    if (instant->seconds < -kLimit || instant->seconds > kLimit)
        return 0;
    using namespace std::chrono;
    auto time = system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(instant->seconds) + nanoseconds(instant->nanoseconds)));
    if (mirel::parseRfc3339(mirel::formatRfc3339Utc(time)) != instant)
        std::abort();
    return 0;
}
