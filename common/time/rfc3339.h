#pragma once
// RFC 3339 date-times with a time offset, read as instants so that two
// times written with different offsets compare by the moment they name, and
// written in UTC the way Google and the model read them.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

// A moment: whole seconds since 1970-01-01T00:00:00Z (negative before) and
// the nanoseconds within that second.
struct UtcInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const UtcInstant&) const = default;
};

// Reads full-date "T" full-time as RFC 3339 writes it: a four-digit year,
// real calendar days, hours 00-23, minutes 00-59, seconds 00-60 (a leap
// second counts as the first second of the next minute), an optional
// fraction of one or more digits (digits past the ninth are ignored), and
// an offset "Z" or +hh:mm / -hh:mm. "T" and "Z" may be lower case, as the
// grammar allows. Anything else, a missing offset included, gives none.
std::optional<UtcInstant> parseRfc3339(std::string_view text);

// 2026-11-05T09:00:00+00:00, with a fraction of the second only when it is
// not zero (3, 6 or 9 digits, the fewest that are exact).
std::string formatRfc3339Utc(std::chrono::system_clock::time_point time);

} // namespace mirel
