/*
 * Reads RFC 3339 text into a UtcInstant and writes system_clock points back as UTC text. Parsing
 * walks the text once with a Reader cursor and checks each field's range as it goes, with the day
 * checked against that month's length in that year. It then turns the date into days since 1970
 * with daysFromCivil and subtracts the offset. Formatting splits the time into whole seconds and a
 * nanosecond remainder, lets gmtime_r break the seconds into fields, and adds a fraction only when
 * the remainder is not zero.
 */
#include "common/time/rfc3339.h"

#include <cstdio>
#include <ctime>

namespace mirel {

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (Howard
// Hinnant's days_from_civil), so no time zone database or locale is touched.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Counts January and February as months of the previous year, so a leap day falls last and the
    // day-of-year formula below needs no leap case.
    year -= month <= 2;
    // An era is 400 years; subtracting 399 first makes the division floor for negative years, so
    // year -1 gives era -1 rather than 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Counts days from 1 March: month 3 day 1 gives (0+2)/5+0 = 0, and month 1 (index 10) day 1
    // gives (1530+2)/5 = 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked for 1970-01-01: year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra
    // 134685+92-3+306 = 135080, and 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is already checked to be 1 to 12 by the parser, so month - 1 stays inside the table.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Exactly `count` ASCII digits as a number.
    std::optional<int> digits(std::size_t count)
    {
        // position_ never passes the text's size, so this subtraction cannot wrap and gives the
        // bytes left.
        if (text_.size() - position_ < count)
            return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = text_[position_ + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // The cursor moves only after every digit is read, so a failed read leaves it where it
        // was.
        position_ += count;
        return value;
    }
    bool literal(char wanted)
    {
        if (position_ >= text_.size() || text_[position_] != wanted)
            return false;
        ++position_;
        return true;
    }
    // Lower-cases by ASCII arithmetic, so `upper` must be a capital letter.
    bool literalAnyCase(char upper) { return literal(upper) || literal(static_cast<char>(upper - 'A' + 'a')); }
    std::optional<char> peek() const
    {
        return position_ < text_.size() ? std::optional<char>(text_[position_]) : std::nullopt;
    }
    bool atEnd() const { return position_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

std::optional<UtcInstant> parseRfc3339(std::string_view text)
{
    Reader in(text);
    auto year = in.digits(4);
    if (!year || !in.literal('-'))
        return std::nullopt;
    auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.literal('-'))
        return std::nullopt;
    auto day = in.digits(2);
    if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !in.literalAnyCase('T'))
        return std::nullopt;
    auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.literal(':'))
        return std::nullopt;
    auto minute = in.digits(2);
    if (!minute || *minute > 59 || !in.literal(':'))
        return std::nullopt;
    auto second = in.digits(2);
    // 60 is let through for a leap second and simply adds 60 seconds, so it lands on the first
    // second of the next minute.
    if (!second || *second > 60)
        return std::nullopt;

    std::uint32_t nanoseconds = 0;
    if (in.literal('.')) {
        int count = 0;
        // Every fraction digit is consumed so atEnd can succeed later, but only the first nine
        // change the value.
        while (in.peek() && *in.peek() >= '0' && *in.peek() <= '9') {
            int digit = *in.digits(1);
            if (count < 9)
                nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(digit);
            ++count;
        }
        if (count == 0)
            return std::nullopt;
        // Scales to nanoseconds: ".5" is read as 5 with count 1, then multiplied by 10 eight times
        // to give 500000000.
        for (; count < 9; ++count)
            nanoseconds *= 10;
    }

    int offsetMinutes = 0;
    if (!in.literalAnyCase('Z')) {
        // sign is 0 when neither '+' nor '-' follows the seconds, which rejects a missing offset.
        int sign = in.literal('+') ? 1 : in.literal('-') ? -1 : 0;
        if (sign == 0)
            return std::nullopt;
        auto offsetHour = in.digits(2);
        if (!offsetHour || *offsetHour > 23 || !in.literal(':'))
            return std::nullopt;
        auto offsetMinute = in.digits(2);
        if (!offsetMinute || *offsetMinute > 59)
            return std::nullopt;
        // For -04:30 this gives -(4*60+30) = -270.
        offsetMinutes = sign * (*offsetHour * 60 + *offsetMinute);
    }
    if (!in.atEnd())
        return std::nullopt;

    // Subtracting the offset gives UTC: 10:00 at +01:00 loses 3600 seconds and becomes 09:00Z.
    std::int64_t seconds = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400
        + *hour * 3600 + *minute * 60 + *second - static_cast<std::int64_t>(offsetMinutes) * 60;
    return UtcInstant{seconds, nanoseconds};
}

std::string formatRfc3339Utc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto nanos = duration_cast<nanoseconds>(time.time_since_epoch());
    // floor rather than truncation keeps the fraction non-negative before 1970: -0.5 s gives
    // seconds -1 and fraction 500000000.
    auto seconds = floor<std::chrono::seconds>(nanos);
    std::int64_t fraction = (nanos - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    // gmtime_r breaks the seconds into fields in UTC, without the local time zone.
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string out = text;
    if (fraction != 0) {
        char digits[32];
        // Picks the fewest of 3, 6 or 9 digits that is exact: 1500000 ns is not a whole number of
        // milliseconds but is a whole number of microseconds, so it is written as ".001500".
        if (fraction % 1'000'000 == 0)
            std::snprintf(digits, sizeof digits, ".%03lld", static_cast<long long>(fraction / 1'000'000));
        else if (fraction % 1'000 == 0)
            std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction / 1'000));
        else
            std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
        out += digits;
    }
    // The offset is always written as +00:00, never as Z.
    out += "+00:00";
    return out;
}

} // namespace mirel
