/*
 * Checks the byte limit, parses from a fresh cursor, requires nothing but white space after the
 * expression and rejects a non-finite result; run_calculate gives it the text from the arguments
 * and wraps the value or the sentence as JSON.
 */
#include "src/calculator/calculate_tool.h"

#include <cmath>
#include <string>

#include "src/sentences.h"

namespace mirel_desktop_lib::calculator {

Value calculate(std::string_view expression)
{
    if (expression.size() > kMaxExpressionBytes)
        return tl::make_unexpected(std::string(sentences::kExpressionTooLong));
    Cursor cursor{expression};
    Value value = evaluate_expression(cursor);
    if (!value)
        return value;
    cursor.skip_white_space();
    if (!cursor.at_end())
        return tl::make_unexpected(std::string(sentences::kUnsupportedSyntax));
    // An overlong literal arrives here as infinity, and infinity times zero as NaN; both are
    // refused by this one check.
    if (!std::isfinite(*value))
        return tl::make_unexpected(std::string(sentences::kOutsideNumericRange));
    return value;
}

nlohmann::json run_calculate(const nlohmann::json& arguments)
{
    // Stays empty when the member is missing or not a string, and that empty text then fails as an
    // expected number.
    std::string_view expression;
    if (arguments.is_object()) {
        auto found = arguments.find("expression");
        if (found != arguments.end() && found->is_string())
            expression = found->get_ref<const std::string&>();
    }
    Value value = calculate(expression);
    if (!value)
        return nlohmann::json{{"error", value.error()}};
    return nlohmann::json{{"result", *value}};
}

} // namespace mirel_desktop_lib::calculator
