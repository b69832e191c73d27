#include "src/calculator/expression.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "common/failure.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::calculator {

namespace {

bool is_number_byte(char byte)
{
    return (byte >= '0' && byte <= '9') || byte == '.';
}

// Converts the longest run of digits and dots at the cursor. The run must
// hold at least one digit and at most one dot, so "1." and ".5" are numbers
// while "", "." and "1..2" are not.
[[nodiscard]] Value parse_number(Cursor& cursor)
{
    std::size_t start = cursor.position;
    while (!cursor.at_end() && is_number_byte(cursor.peek()))
        ++cursor.position;
    std::string_view run = cursor.text.substr(start, cursor.position - start);

    std::size_t dots = 0;
    bool anyDigit = false;
    bool nonZeroBeforeDot = false;
    for (char byte : run) {
        if (byte == '.') {
            ++dots;
        } else {
            anyDigit = true;
            if (dots == 0 && byte != '0')
                nonZeroBeforeDot = true;
        }
    }
    if (!anyDigit || dots > 1)
        return mirel::fail(sentences::kExpectedNumber);

    double value = 0;
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when it is out of range; the
        // correctly rounded result is infinity for a run too large and zero
        // for one too small, and the final range check judges the former.
        return nonZeroBeforeDot ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc() || end != run.data() + run.size())
        return mirel::fail(sentences::kExpectedNumber);
    return value;
}

} // namespace

void Cursor::skip_white_space()
{
    while (!at_end()) {
        char byte = peek();
        if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r')
            return;
        ++position;
    }
}

Value evaluate_expression(Cursor& cursor)
{
    Value total = parse_term(cursor);
    if (!total)
        return total;
    double value = *total;
    for (;;) {
        cursor.skip_white_space();
        if (cursor.at_end() || (cursor.peek() != '+' && cursor.peek() != '-'))
            return value;
        bool add = cursor.peek() == '+';
        ++cursor.position;
        Value next = parse_term(cursor);
        if (!next)
            return next;
        value = add ? value + *next : value - *next;
    }
}

Value parse_term(Cursor& cursor)
{
    Value first = parse_factor(cursor);
    if (!first)
        return first;
    double value = *first;
    for (;;) {
        cursor.skip_white_space();
        if (cursor.at_end() || (cursor.peek() != '*' && cursor.peek() != '/'))
            return value;
        bool multiply = cursor.peek() == '*';
        ++cursor.position;
        Value next = parse_factor(cursor);
        if (!next)
            return next;
        if (multiply) {
            value *= *next;
            continue;
        }
        if (*next == 0.0)
            return mirel::fail(sentences::kDivideByZero);
        value /= *next;
    }
}

Value parse_factor(Cursor& cursor)
{
    // Plus signs stack without changing anything, so they are skipped in a
    // loop; a minus recurses because it flips the sign of what follows.
    for (;;) {
        cursor.skip_white_space();
        if (cursor.at_end())
            return parse_number(cursor);
        char byte = cursor.peek();
        if (byte == '+') {
            ++cursor.position;
            continue;
        }
        if (byte == '-') {
            ++cursor.position;
            Value inner = parse_factor(cursor);
            if (!inner)
                return inner;
            return -*inner;
        }
        if (byte == '(') {
            ++cursor.position;
            Value inner = evaluate_expression(cursor);
            if (!inner)
                return inner;
            cursor.skip_white_space();
            if (cursor.at_end() || cursor.peek() != ')')
                return mirel::fail(sentences::kMissingParenthesis);
            ++cursor.position;
            return inner;
        }
        return parse_number(cursor);
    }
}

} // namespace mirel_desktop_lib::calculator
