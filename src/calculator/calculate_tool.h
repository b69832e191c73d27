#pragma once
// The calculate tool: one arithmetic expression in, one result object out,
// {"result": number} or {"error": sentence}. The number is always written as
// a floating-point value, so 40000 reaches the model as 40000.0.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/calculator/expression.h"

namespace mirel_desktop_lib::calculator {

// Longer expressions are refused before any byte is looked at; this also
// bounds the nesting depth of parentheses and signs.
inline constexpr std::size_t kMaxExpressionBytes = 512;

// The whole evaluation of one expression: length limit, grammar, nothing but
// white space after it, and a finite result.
[[nodiscard]] Value calculate(std::string_view expression);

// The tool's result for its arguments object; the expression is its
// "expression" member when that is a text, else the empty text.
nlohmann::json run_calculate(const nlohmann::json& arguments);

} // namespace mirel_desktop_lib::calculator
