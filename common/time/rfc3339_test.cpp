/*
 * Tests the RFC 3339 parser and UTC formatter against fixed instants. The tests cover the fraction
 * digits the formatter picks and instants read from several offsets and letter cases. They also
 * cover refused inputs, the ordering of parsed instants, and a round trip through text.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "common/time/rfc3339.h"

namespace mirel {
namespace {

using namespace std::chrono;

// A whole-second base instant; the fraction tests add smaller spans to it.
const system_clock::time_point kNineOClock = system_clock::time_point(seconds(1'793'869'200));

TEST(Rfc3339, WritesTheFewestExactFractionDigits)
{
    EXPECT_EQ(formatRfc3339Utc(kNineOClock), "2026-11-05T09:00:00+00:00");
    EXPECT_EQ(formatRfc3339Utc(kNineOClock + milliseconds(7)), "2026-11-05T09:00:00.007+00:00");
    // 1500 µs is not a whole number of milliseconds, so six digits are written.
    EXPECT_EQ(formatRfc3339Utc(kNineOClock + microseconds(1500)), "2026-11-05T09:00:00.001500+00:00");
    EXPECT_EQ(formatRfc3339Utc(kNineOClock + nanoseconds(999'999'999)), "2026-11-05T09:00:00.999999999+00:00");
    // The epoch itself has a zero fraction, so no fraction is written.
    EXPECT_EQ(formatRfc3339Utc(system_clock::time_point()), "1970-01-01T00:00:00+00:00");
}

TEST(Rfc3339, ReadsInstantsWhateverTheOffset)
{
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::uint32_t nanoseconds;
    };
    // Each row names one moment in another spelling, or an edge case: negative seconds before
    // 1970, year zero, a leap day, a leap second that reads as the next minute's first second, and
    // the largest offset.
    const Case cases[] = {
        {"2026-11-05T09:00:00Z", 1'793'869'200, 0},
        {"2026-11-05T10:00:00+01:00", 1'793'869'200, 0},
        {"2026-11-05T04:30:00-04:30", 1'793'869'200, 0},
        {"2026-11-05t09:00:00z", 1'793'869'200, 0},
        {"2026-11-05T09:00:00-00:00", 1'793'869'200, 0},
        {"2026-11-05T09:00:00.5Z", 1'793'869'200, 500'000'000},
        {"2026-11-05T09:00:00.000000001Z", 1'793'869'200, 1},
        // Past nanoseconds the digits carry no weight.
        {"2026-11-05T09:00:00.1234567899Z", 1'793'869'200, 123'456'789},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1969-12-31T23:59:59Z", -1, 0},
        {"0000-01-01T00:00:00Z", -62'167'219'200, 0},
        {"2024-02-29T00:00:00Z", 1'709'164'800, 0},
        {"2016-12-31T23:59:60Z", 1'483'228'800, 0},
        {"9999-12-31T23:59:59+23:59", 253'402'214'459, 0},
    };
    for (const Case& c : cases) {
        // Tags any failure inside this iteration with the input text.
        SCOPED_TRACE(c.text);
        auto instant = parseRfc3339(c.text);
        // ASSERT_TRUE leaves the whole test on failure, so the fields below are never read from an
        // empty optional.
        ASSERT_TRUE(instant);
        EXPECT_EQ(instant->seconds, c.seconds);
        EXPECT_EQ(instant->nanoseconds, c.nanoseconds);
    }
}

TEST(Rfc3339, RefusesWhatIsNotADateTimeWithOffset)
{
    // The bad inputs cover missing parts, wrong widths, out-of-range fields and impossible days.
    // They also cover offsets without a colon or out of range, surrounding spaces, a doubled Z, a
    // leading sign, a full-width digit and a comma before the fraction.
    for (const char* bad : {"", "2026-11-05T09:00:00", "2026-11-05", "2026-11-05 09:00:00Z", "2026-11-05T09:00Z",
             "2026-11-05T9:00:00Z", "26-11-05T09:00:00Z", "2026-13-05T09:00:00Z", "2026-00-05T09:00:00Z",
             "2026-02-29T09:00:00Z", "2026-04-31T09:00:00Z", "2026-11-00T09:00:00Z", "2026-11-05T24:00:00Z",
             "2026-11-05T09:60:00Z", "2026-11-05T09:00:61Z", "2026-11-05T09:00:00.Z", "2026-11-05T09:00:00+0100",
             "2026-11-05T09:00:00+01", "2026-11-05T09:00:00+24:00", "2026-11-05T09:00:00+01:60",
             "2026-11-05T09:00:00Z ", " 2026-11-05T09:00:00Z", "2026-11-05T09:00:00ZZ", "+2026-11-05T09:00:00Z",
             "２026-11-05T09:00:00Z", "2026-11-05T09:00:00,5Z"}) {
        EXPECT_FALSE(parseRfc3339(bad)) << bad;
    }
}

TEST(Rfc3339, ComparesAsInstants)
{
    // 10:00 at +01:00 is 09:00 at Z: neither is later.
    EXPECT_EQ(parseRfc3339("2026-11-05T10:00:00+01:00"), parseRfc3339("2026-11-05T09:00:00Z"));
    // Offsets are compared by the moment they name, so one second later at Z is later.
    EXPECT_LT(parseRfc3339("2026-11-05T10:00:00+01:00"), parseRfc3339("2026-11-05T09:00:01Z"));
    // .1 reads as 100000000 ns and .10001 as 100010000 ns, so the longer fraction is later.
    EXPECT_LT(parseRfc3339("2026-11-05T09:00:00.1Z"), parseRfc3339("2026-11-05T09:00:00.10001Z"));
    // 00:30 at -01:00 is 01:30Z, which is later than 01:00Z.
    EXPECT_GT(parseRfc3339("2026-11-05T00:30:00-01:00"), parseRfc3339("2026-11-05T01:00:00+00:00"));
}

TEST(Rfc3339, ReadsWhatItWrites)
{
    // Covers no fraction, a nine-digit fraction and a six-digit fraction.
    for (auto time : {kNineOClock, kNineOClock + nanoseconds(1), kNineOClock + microseconds(250)}) {
        auto instant = parseRfc3339(formatRfc3339Utc(time));
        ASSERT_TRUE(instant);
        auto since = duration_cast<nanoseconds>(time.time_since_epoch());
        EXPECT_EQ(instant->seconds, duration_cast<seconds>(since).count());
        // The times are after 1970, so the remainder is non-negative and fits the unsigned field.
        EXPECT_EQ(instant->nanoseconds, static_cast<std::uint32_t>((since % seconds(1)).count()));
    }
}

} // namespace
} // namespace mirel
