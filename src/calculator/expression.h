#pragma once
// The arithmetic language of the calculate tool: decimal numbers, + - * /,
// unary signs and parentheses, evaluated in double precision while a cursor
// moves forward through the bytes of the expression.

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::calculator {

using Value = tl::expected<double, std::string>;

// One forward-only position in the expression text.
struct Cursor {
    std::string_view text;
    std::size_t position = 0;

    bool at_end() const { return position >= text.size(); }
    char peek() const { return text[position]; }
    // Space, tab, line feed, form feed and carriage return; a vertical tab
    // is an ordinary byte.
    void skip_white_space();
};

// expression = term { ("+" | "-") term }
[[nodiscard]] Value evaluate_expression(Cursor& cursor);
// term = factor { ("*" | "/") factor }
[[nodiscard]] Value parse_term(Cursor& cursor);
// factor = "-" factor | "+" factor | "(" expression ")" | number
[[nodiscard]] Value parse_factor(Cursor& cursor);

} // namespace mirel_desktop_lib::calculator
