/*
 * Tests the tool-call reader and the turn limits by building assistant messages from small helpers
 * and reducing each parse to one summary string. outcome turns a parse into either its error
 * sentence or "calls:N", so one table can set malformed ids, types, names, arguments and counts
 * side by side with their expected result. Separate tests check the kept fields, the 110,000-byte
 * arguments bound, the nesting bound, the eight-call and nine-request limits, and that an id only
 * has to be unique within one answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/agent_tools/tool_calls.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using nlohmann::json;

// Builds one well-formed call; id is a json value so a case can pass a number or an empty text,
// and arguments is the raw text the model would send, which parse_tool_calls must parse itself.
json call(const json& id, const std::string& arguments = "{}", const std::string& name = "calculate")
{
    return json{{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

// Wraps any value as "tool_calls", so null, an object or a text can be passed to test the shape
// check as well as arrays.
json answer(const json& toolCalls)
{
    return json{{"role", "assistant"}, {"content", ""}, {"tool_calls", toolCalls}};
}

// Folds success and failure into one string, so a failing EXPECT_EQ prints the wrong sentence or
// the wrong count directly.
std::string outcome(const json& message)
{
    auto calls = parse_tool_calls(message);
    if (!calls)
        return calls.error();
    return "calls:" + std::to_string(calls->size());
}

// One table row: what labels the failure output, result is the expected outcome string.
struct Case {
    std::string what;
    json message;
    std::string result;
};

TEST(ParseToolCalls, ChecksEveryCallInOrder)
{
    // Nine zeros give the too-many sentence rather than the id sentence, so the count is judged
    // before any element; "first failure wins" shows elements are checked in order, the first
    // call's broken JSON reported before the second call's empty id.
    const std::vector<Case> cases{
        {"no tool_calls", json{{"role", "assistant"}, {"content", "hi"}}, "calls:0"},
        {"null tool_calls", answer(nullptr), "calls:0"},
        {"empty tool_calls", answer(json::array()), "calls:0"},
        {"object tool_calls", answer(json::object()), "Invalid local tool calls."},
        {"text tool_calls", answer("calculate"), "Invalid local tool calls."},
        {"eight calls",
            answer(json{call("1"), call("2"), call("3"), call("4"), call("5"), call("6"), call("7"), call("8")}),
            "calls:8"},
        {"nine calls",
            answer(json{call("1"), call("2"), call("3"), call("4"), call("5"), call("6"), call("7"), call("8"),
                call("9")}),
            "Too many local tool calls."},
        {"nine bad calls", answer(json(std::vector<int>(9, 0))), "Too many local tool calls."},
        {"element not an object", answer(json{1}), "Invalid tool call ID."},
        {"missing id", answer(json{json{{"type", "function"}}}), "Invalid tool call ID."},
        {"empty id", answer(json{call("")}), "Invalid tool call ID."},
        {"numeric id", answer(json{call(7)}), "Invalid tool call ID."},
        {"id of 128 bytes", answer(json{call(std::string(128, 'i'))}), "calls:1"},
        {"id of 129 bytes", answer(json{call(std::string(129, 'i'))}), "Invalid tool call ID."},
        {"duplicate id", answer(json{call("a"), call("a")}), "Invalid tool call."},
        {"id check before type check", answer(json{call("a"), json{{"id", "a"}}}), "Invalid tool call."},
        {"wrong type", answer(json{json{{"id", "a"}, {"type", "tool"}}}), "Invalid tool call."},
        {"missing type", answer(json{json{{"id", "a"}, {"function", {{"name", "x"}, {"arguments", "{}"}}}}}),
            "Invalid tool call."},
        {"missing function", answer(json{json{{"id", "a"}, {"type", "function"}}}), "Invalid tool name."},
        {"numeric name",
            answer(json{json{{"id", "a"}, {"type", "function"}, {"function", {{"name", 1}, {"arguments", "{}"}}}}}),
            "Invalid tool name."},
        {"missing arguments", answer(json{json{{"id", "a"}, {"type", "function"}, {"function", {{"name", "x"}}}}}),
            "Invalid tool arguments."},
        {"object arguments",
            answer(json{json{{"id", "a"}, {"type", "function"},
                {"function", {{"name", "x"}, {"arguments", json::object()}}}}}),
            "Invalid tool arguments."},
        {"array arguments", answer(json{call("a", "[1,2]")}), "Invalid tool arguments."},
        {"text arguments", answer(json{call("a", "\"x\"")}), "Invalid tool arguments."},
        {"broken JSON", answer(json{call("a", "{")}), "Invalid tool argument JSON."},
        {"empty arguments text", answer(json{call("a", "")}), "Invalid tool argument JSON."},
        {"trailing garbage", answer(json{call("a", "{} x")}), "Invalid tool argument JSON."},
        {"first failure wins", answer(json{call("a", "{"), call("")}), "Invalid tool argument JSON."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.message), c.result) << c.what;
}

// The arguments come back as a parsed object, compared as JSON, not as the text the model sent.
TEST(ParseToolCalls, KeepsIdNameAndParsedArguments)
{
    auto calls = parse_tool_calls(answer(json{call("c1", R"({"expression":"400 * 100"})"), call("c2", "{}", "x")}));
    ASSERT_TRUE(calls) << calls.error();
    ASSERT_EQ(calls->size(), 2u);
    EXPECT_EQ((*calls)[0].id, "c1");
    EXPECT_EQ((*calls)[0].name, "calculate");
    EXPECT_EQ((*calls)[0].arguments, json({{"expression", "400 * 100"}}));
    EXPECT_EQ((*calls)[1].name, "x");
    EXPECT_EQ((*calls)[1].arguments, json::object());
}

TEST(ParseToolCalls, LimitsTheArgumentsTextTo110000Bytes)
{
    // {"a":"…"} is 8 bytes around the text.
    std::string exact = R"({"a":")" + std::string(kMaxToolArgumentTextBytes - 8, 'x') + R"("})";
    // The frame is 6 bytes before the x's and 2 after, so 110,000 - 8 x's give exactly 110,000
    // bytes; the next case adds one x for 110,001.
    ASSERT_EQ(exact.size(), kMaxToolArgumentTextBytes);
    EXPECT_EQ(outcome(answer(json{call("a", exact)})), "calls:1");
    std::string over = R"({"a":")" + std::string(kMaxToolArgumentTextBytes - 7, 'x') + R"("})";
    EXPECT_EQ(outcome(answer(json{call("a", over)})), "Invalid tool arguments.");
    // Too long is judged before the text is parsed.
    EXPECT_EQ(outcome(answer(json{call("a", std::string(kMaxToolArgumentTextBytes + 1, '{'))})),
        "Invalid tool arguments.");
}

TEST(ParseToolCalls, RefusesDeeplyNestedArgumentsWithoutRecursing)
{
    // nested(d) gives an object holding d - 1 nested arrays, so d counts the object as one level:
    // nested(64) is 64 levels and accepted, nested(65) is refused.
    auto nested = [](std::size_t depth) {
        return R"({"a":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_EQ(outcome(answer(json{call("a", nested(kMaxToolArgumentNesting))})), "calls:1");
    EXPECT_EQ(outcome(answer(json{call("a", nested(kMaxToolArgumentNesting + 1))})), "Invalid tool arguments.");
    // 50,000 levels gets the same sentence as a non-object argument.
    EXPECT_EQ(outcome(answer(json{call("a", nested(50'000))})), "Invalid tool arguments.");
    // Brackets inside texts are not nesting.
    EXPECT_EQ(outcome(answer(json{call("a", R"({"a":")" + std::string(1000, '[') + R"(\""})")})), "calls:1");
}

// Turn total plus this answer's calls: 5 + 3 = 8 is accepted, 5 + 4 = 9 and 8 + 1 = 9 are refused.
TEST(ToolLimits, AllowEightCallsAndNineRequestsPerTurn)
{
    EXPECT_EQ(accept_tool_calls(0, 8).value(), 8u);
    EXPECT_EQ(accept_tool_calls(5, 3).value(), 8u);
    EXPECT_EQ(accept_tool_calls(5, 4).error(), "The agent reached its tool limit. Narrow the request and try again.");
    EXPECT_EQ(accept_tool_calls(8, 1).error(), "The agent reached its tool limit. Narrow the request and try again.");
    // The largest size_t must be refused too, so a sum that would wrap around to a small total
    // still counts as over the limit.
    EXPECT_EQ(accept_tool_calls(0, static_cast<std::size_t>(-1)).error(),
        "The agent reached its tool limit. Narrow the request and try again.");

    // Requests made 0 through 8 may each be followed by another, allowing nine in all; after 9 the
    // limit sentence comes back.
    for (int made = 0; made < kRoundLimit; ++made)
        EXPECT_TRUE(check_round_limit(made)) << made;
    EXPECT_EQ(check_round_limit(9).error(), "The agent reached its tool limit. Narrow the request and try again.");
}

// Two separate parses with the same id both succeed, so the duplicate check keeps no state between
// answers.
TEST(ToolLimits, TheSameIdMayReturnInALaterAnswer)
{
    EXPECT_EQ(outcome(answer(json{call("a")})), "calls:1");
    EXPECT_EQ(outcome(answer(json{call("a")})), "calls:1");
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
