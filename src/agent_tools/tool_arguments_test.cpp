/*
 * Tests run check_tool_arguments on a pack built with Gmail read access only and on hand-made
 * definitions, and compare the returned sentence or ok. The table cases show the check order:
 * offered, object, size, required members, then member types by ascending key. Other tests pin the
 * size limit at its edge, schemas without a usable type, skipping malformed definitions, and the
 * text readers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/agent_tools/tool_arguments.h"
#include "src/agent_tools/tool_pack.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using nlohmann::json;

// Gmail read access only: gmail_send is left out of the pack, while gmail_search,
// gmail_unread_count and calculate are offered.
ToolDefinitions gmail_read_only_pack()
{
    ToolPackInputs inputs{
        .access = {.gmail = true},
        .snapshot = {{"gmail", "a@example.com", Capabilities{.read = true}}},
    };
    return build_tool_pack(inputs);
}

// Folds the expected into one text, so each table row compares a single string.
std::string check_result(const ToolDefinitions& tools, std::string_view name, const json& arguments)
{
    auto checked = check_tool_arguments(tools, name, arguments);
    return checked ? "ok" : checked.error();
}

// One table row: a label, the tool name, the arguments and the expected text.
struct Case {
    std::string what;
    std::string tool;
    json arguments;
    std::string result;
};

TEST(CheckToolArguments, RunsItsChecksInOrder)
{
    const auto tools = gmail_read_only_pack();
    // gmail_search's limit must be an integer from 1 to 20: 20 and 1 pass, while 21, 0, -1, 5.0
    // and the text 5 fail. zeta and alpha are both undeclared, and alpha sorts first, so it is the
    // one reported. With limit bad and query missing, the missing member wins. gmail_send is
    // refused by lookup before its shape is checked.
    const std::vector<Case> cases{
        {"limit at the top", "gmail_search", json::parse(R"({"query":"x","limit":20})"), "ok"},
        {"limit at the bottom", "gmail_search", json::parse(R"({"query":"x","limit":1})"), "ok"},
        {"limit too high", "gmail_search", json::parse(R"({"query":"x","limit":21})"), "Invalid tool argument: limit"},
        {"limit zero", "gmail_search", json::parse(R"({"query":"x","limit":0})"), "Invalid tool argument: limit"},
        {"limit negative", "gmail_search", json::parse(R"({"query":"x","limit":-1})"), "Invalid tool argument: limit"},
        {"limit fractional", "gmail_search", json::parse(R"({"query":"x","limit":5.0})"),
            "Invalid tool argument: limit"},
        {"limit as text", "gmail_search", json::parse(R"({"query":"x","limit":"5"})"), "Invalid tool argument: limit"},
        {"undeclared member", "gmail_search", json::parse(R"({"query":"x","extra":"y"})"),
            "Invalid tool argument: extra"},
        {"text of the wrong type", "gmail_search", json::parse(R"({"query":3})"), "Invalid tool argument: query"},
        {"null is not a text", "gmail_search", json::parse(R"({"query":null})"), "Invalid tool argument: query"},
        {"smallest bad key first", "gmail_search", json::parse(R"({"query":"x","zeta":1,"alpha":2})"),
            "Invalid tool argument: alpha"},
        {"required missing", "gmail_search", json::object(), "A required tool argument is missing."},
        {"required before types", "gmail_search", json::parse(R"({"limit":"bad"})"),
            "A required tool argument is missing."},
        {"nothing required", "gmail_unread_count", json::object(), "ok"},
        {"no parameters declared", "gmail_unread_count", json::parse(R"({"a":"b"})"), "Invalid tool argument: a"},
        {"not offered", "gmail_send", json::parse(R"({"title":1})"),
            "This tool is not available with the connected account's permissions."},
        {"not offered even when not an object", "gmail_send", json::array(),
            "This tool is not available with the connected account's permissions."},
        {"array arguments", "calculate", json::array(), "Tool arguments must be an object."},
        {"text arguments", "calculate", json("400*100"), "Tool arguments must be an object."},
        {"calculate", "calculate", json::parse(R"({"expression":"400 * 100"})"), "ok"},
    };
    // The row label is printed on failure so the row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(check_result(tools, c.tool, c.arguments), c.result) << c.what;
}

TEST(CheckToolArguments, LimitsTheCompactTextTo110000Bytes)
{
    const auto tools = gmail_read_only_pack();
    // {"query":"…"} is 12 bytes around the text.
    json exact{{"query", std::string(kMaxArgumentBytes - 12, 'q')}};
    // 109988 bytes of text plus the 12 bytes around them make exactly 110000 and pass. One more
    // byte of text goes over the limit.
    EXPECT_EQ(check_result(tools, "gmail_search", exact), "ok");
    json over{{"query", std::string(kMaxArgumentBytes - 11, 'q')}};
    EXPECT_EQ(check_result(tools, "gmail_search", over), "Tool arguments are too large.");
}

TEST(CheckToolArguments, SchemasWithoutAUsableTypeRefuseTheirMember)
{
    // a has no type, b has a type other than string or integer, and c has a type that is not a
    // text, so each is refused. n is an unbounded integer.
    ToolDefinitions tools{function_tool("odd", "odd tool",
        json{{"a", json{{"description", "no type"}}}, {"b", json{{"type", "boolean"}}}, {"c", json{{"type", 1}}},
            {"n", json{{"type", "integer"}}}},
        {})};
    EXPECT_EQ(check_result(tools, "odd", json{{"a", "x"}}), "Invalid tool argument: a");
    EXPECT_EQ(check_result(tools, "odd", json{{"b", true}}), "Invalid tool argument: b");
    EXPECT_EQ(check_result(tools, "odd", json{{"c", "x"}}), "Invalid tool argument: c");
    // An integer schema without bounds takes any non-negative whole number,
    // whether it was parsed or built in code.
    EXPECT_EQ(check_result(tools, "odd", json::parse(R"({"n":18446744073709551615})")), "ok");
    // A signed 7 built in code passes like a parsed unsigned value, while -7 fails.
    EXPECT_EQ(check_result(tools, "odd", json{{"n", 7}}), "ok");
    EXPECT_EQ(check_result(tools, "odd", json{{"n", -7}}), "Invalid tool argument: n");
}

TEST(CheckToolArguments, SkipsMalformedDefinitionsWhileSearching)
{
    // The first two entries have no readable name. The search passes over them to the real
    // calculate definition.
    ToolDefinitions tools{json{{"function", "calculate"}}, json{{"type", "function"}}, calculate_definition()};
    EXPECT_EQ(check_result(tools, "calculate", json{{"expression", "1"}}), "ok");
}

TEST(ArgumentReaders, ReadTextsOnly)
{
    // b is empty and c is a number. The plain reader gives the empty text for both, and the
    // optional reader gives nothing.
    json arguments = json::parse(R"({"a":"text","b":"","c":3})");
    EXPECT_EQ(arg_string(arguments, "a"), "text");
    EXPECT_EQ(arg_string(arguments, "b"), "");
    EXPECT_EQ(arg_string(arguments, "c"), "");
    EXPECT_EQ(arg_string(arguments, "missing"), "");
    // Arguments that are not an object give the empty text.
    EXPECT_EQ(arg_string(json::array({"a"}), "a"), "");
    EXPECT_EQ(arg_optional_string(arguments, "a"), std::optional<std::string>("text"));
    EXPECT_EQ(arg_optional_string(arguments, "b"), std::nullopt);
    EXPECT_EQ(arg_optional_string(arguments, "c"), std::nullopt);
    EXPECT_EQ(arg_optional_string(arguments, "missing"), std::nullopt);
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
