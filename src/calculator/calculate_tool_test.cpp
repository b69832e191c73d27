/*
 * Table tests pin the exact compact JSON text the tool returns for arithmetic, sign and error
 * cases. Separate tests cover tiny literals, the 512-byte limit, deep nesting and arguments that
 * are not text. Every case goes through run_calculate and a compact serializer, so number
 * formatting such as 40000.0 and -0.0 is checked as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/json/json_lines.h"
#include "src/calculator/calculate_tool.h"

namespace mirel_desktop_lib::calculator {
namespace {

struct Case {
    std::string expression;
    std::string result; // compact text of the tool's result object
};

// Wraps the text as an arguments object, so the argument lookup in run_calculate is exercised
// along with the arithmetic.
std::string result_text(const std::string& expression)
{
    return mirel::toCompactJson(run_calculate(nlohmann::json{{"expression", expression}}));
}

class CalculateTable : public ::testing::TestWithParam<Case> {};

TEST_P(CalculateTable, GivesTheResultObject)
{
    EXPECT_EQ(result_text(GetParam().expression), GetParam().result) << "expression: " << GetParam().expression;
}

// Four hundred nines are past the double range, so the literal becomes infinity and the final
// range check rejects it.
const std::string kNines(400, '9');

INSTANTIATE_TEST_SUITE_P(Arithmetic, CalculateTable, ::testing::Values(
    Case{"400 * 100", R"({"result":40000.0})"},
    Case{"12.5 * 3200", R"({"result":40000.0})"},
    Case{" 1 + 2 ", R"({"result":3.0})"},
    Case{"7/2", R"({"result":3.5})"},
    Case{"8-3-2", R"({"result":3.0})"},
    Case{"8/4/2", R"({"result":1.0})"},
    Case{"2+3*4", R"({"result":14.0})"},
    Case{"(2+3)*4", R"({"result":20.0})"},
    Case{"((2))", R"({"result":2.0})"},
    Case{".5+1.", R"({"result":1.5})"},
    Case{"0.1+0.2", R"({"result":0.30000000000000004})"},
    Case{"\t1\n+\f2\r", R"({"result":3.0})"}));

// A minus recurses and a plus is skipped, so "+-+2" gives -2; "0*-1" keeps the negative zero,
// which serializes as -0.0.
INSTANTIATE_TEST_SUITE_P(Signs, CalculateTable, ::testing::Values(
    Case{"-0", R"({"result":-0.0})"},
    Case{"+-+2", R"({"result":-2.0})"},
    Case{"--2", R"({"result":2.0})"},
    Case{"- - - 2", R"({"result":-2.0})"},
    Case{"-2*3", R"({"result":-6.0})"},
    Case{"2*-3", R"({"result":-6.0})"},
    Case{"2--3", R"({"result":5.0})"},
    Case{"-(1+2)", R"({"result":-3.0})"},
    Case{"0*-1", R"({"result":-0.0})"}));

// The first failure wins, so "1/0 + x" reports the division before the trailing text is seen.
// kNines*0 is NaN, which the finite check refuses just as it refuses infinity.
INSTANTIATE_TEST_SUITE_P(Errors, CalculateTable, ::testing::Values(
    Case{"", R"({"error":"Expected a decimal number"})"},
    Case{"   ", R"({"error":"Expected a decimal number"})"},
    Case{"1+", R"({"error":"Expected a decimal number"})"},
    Case{"abc", R"({"error":"Expected a decimal number"})"},
    Case{"1..2", R"({"error":"Expected a decimal number"})"},
    Case{".", R"({"error":"Expected a decimal number"})"},
    Case{"-", R"({"error":"Expected a decimal number"})"},
    Case{"2 3", R"({"error":"Unsupported arithmetic syntax"})"},
    Case{"2)", R"({"error":"Unsupported arithmetic syntax"})"},
    Case{"1e5", R"({"error":"Unsupported arithmetic syntax"})"},
    Case{"1\v", R"({"error":"Unsupported arithmetic syntax"})"},
    Case{"2^3", R"({"error":"Unsupported arithmetic syntax"})"},
    Case{"(1+2", R"({"error":"Missing closing parenthesis"})"},
    Case{"(1+2 ", R"({"error":"Missing closing parenthesis"})"},
    Case{"(1 x", R"({"error":"Missing closing parenthesis"})"},
    Case{"1/0", R"({"error":"Cannot divide by zero"})"},
    Case{"1/-0", R"({"error":"Cannot divide by zero"})"},
    Case{"1/(2-2)", R"({"error":"Cannot divide by zero"})"},
    Case{"0/0", R"({"error":"Cannot divide by zero"})"},
    Case{"1/0 + x", R"({"error":"Cannot divide by zero"})"},
    Case{kNines, R"({"error":"Result is outside the supported numeric range"})"},
    Case{kNines + "*0", R"({"error":"Result is outside the supported numeric range"})"},
    Case{"1" + std::string(308, '0') + "*10", R"({"error":"Result is outside the supported numeric range"})"}));

TEST(Calculate, TinyNumbersRoundToZeroInsteadOfFailing)
{
    // Four hundred zeros after the point underflow; from_chars reports out of range, and
    // parse_number returns 0.0 because no nonzero digit comes before the dot.
    auto value = calculate("." + std::string(400, '0') + "1");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, 0.0);
    // 5e-324 lies at the smallest subnormal double, so it converts to a positive value instead of
    // zero.
    auto subnormal = calculate("0." + std::string(323, '0') + "5");
    ASSERT_TRUE(subnormal) << subnormal.error();
    EXPECT_GT(*subnormal, 0.0);
}

TEST(Calculate, LimitsTheExpressionTo512Bytes)
{
    // 1+1+...+1 of exactly 512 bytes: 256 ones and 255 plus signs plus one space.
    std::string exact = "1";
    // Appends "+1" while two more bytes still fit in 511, which stops at 511 bytes (256 ones); the
    // space then brings it to exactly 512.
    while (exact.size() + 2 <= 511)
        exact += "+1";
    exact += " ";
    ASSERT_EQ(exact.size(), 512u);
    EXPECT_EQ(result_text(exact), R"({"result":256.0})");

    // One byte over is refused for its length before parsing, although the text would otherwise
    // fail as a grammar error.
    std::string over = exact + "1";
    EXPECT_EQ(result_text(over), R"({"error":"Expression is too long"})");
    EXPECT_EQ(result_text(std::string(513, ' ')), R"({"error":"Expression is too long"})");
}

TEST(Calculate, NestingIsBoundedOnlyByTheLength)
{
    // 255 pairs plus the digit make 511 bytes, so the length limit alone bounds the recursion
    // depth.
    std::string parens = std::string(255, '(') + "1" + std::string(255, ')');
    EXPECT_EQ(result_text(parens), R"({"result":1.0})");
    // 511 minus signs is an odd count, so the result is negative.
    std::string signs = std::string(511, '-') + "1";
    EXPECT_EQ(result_text(signs), R"({"result":-1.0})");
}

TEST(RunCalculate, TakesTheExpressionOnlyWhenItIsAText)
{
    // A missing key, a non-string value, an array and null all reduce to the empty expression.
    for (const nlohmann::json& arguments : {nlohmann::json::object(), nlohmann::json{{"expression", 5}},
             nlohmann::json::array(), nlohmann::json(nullptr)}) {
        EXPECT_EQ(mirel::toCompactJson(run_calculate(arguments)), R"({"error":"Expected a decimal number"})")
            << arguments.dump();
    }
}

} // namespace
} // namespace mirel_desktop_lib::calculator
