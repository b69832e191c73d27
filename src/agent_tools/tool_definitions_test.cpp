/*
 * Tests the tool definitions and the per-turn tool pack by comparing tool names in order and the
 * exact compact JSON text. names turns a pack into its list of names, with "?" for a definition
 * whose name cannot be read. Exact-text checks depend on sorted member keys, while the "required"
 * arrays keep their insertion order. Later tests drive build_tool_pack, service_prefix,
 * service_tool_allowed and needs_connection_snapshot through ToolPackInputs and AccessFlags,
 * asserting only their observed results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json/json_lines.h"
#include "src/agent_tools/tool_definitions.h"
#include "src/agent_tools/tool_pack.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

std::vector<std::string> names(const ToolDefinitions& tools)
{
    std::vector<std::string> out;
    // "?" keeps a malformed definition visible in the list instead of dropping it, so counts and
    // positions still line up.
    for (const auto& tool : tools)
        out.emplace_back(tool_name(tool).value_or("?"));
    return out;
}

// All four flags set, so each service offers every tool it has.
const Capabilities kAll{.read = true, .write = true, .calendars = true, .modify = true};

TEST(ToolDefinitions, CalculateIsWrittenWithSortedKeys)
{
    // Sorted keys put "function" before "type" at the top and "description" before "name" inside,
    // which is why the expected text does not follow the build order.
    EXPECT_EQ(mirel::toCompactJson(calculate_definition()),
        R"({"function":{"description":"Compute arithmetic. Always use this for calculations and checking arithmetic )"
        R"(claims; do not guess or use remembered answers.","name":"calculate","parameters":{"additionalProperties":)"
        R"(false,"properties":{"expression":{"description":"Arithmetic using decimal numbers, + - * / and )"
        R"(parentheses. Example: 400 * 100","type":"string"}},"required":["expression"],"type":"object"}},)"
        R"("type":"function"})");
}

TEST(ToolDefinitions, ToolsWithoutParametersHaveEmptyPropertiesAndRequired)
{
    EXPECT_EQ(mirel::toCompactJson(capture_screen_definition()["function"]["parameters"]),
        R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
    auto gmail = build_service_tools("gmail", "a@example.com", kAll);
    // With all flags gmail's index 3 is gmail_unread_count (search, read, mark_read,
    // unread_count), a tool without parameters.
    EXPECT_EQ(mirel::toCompactJson(gmail.at(3)["function"]["parameters"]),
        R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
}

TEST(ToolDefinitions, SearchToolCarriesTheFiveParametersAndTheServiceName)
{
    auto tools = build_service_tools("gmail", "a@example.com", kAll);
    const auto& function = tools.at(0)["function"];
    EXPECT_EQ(function["name"], "gmail_search");
    // Only the first 44 characters are compared, enough to show the service name spliced into the
    // shared search text.
    EXPECT_EQ(function["description"].get<std::string>().substr(0, 44),
        "Search gmail for the connected account. Retu");
    EXPECT_EQ(mirel::toCompactJson(function["parameters"]),
        R"({"additionalProperties":false,"properties":{)"
        R"("calendar":{"description":"Calendar ID, defaults to primary","type":"string"},)"
        R"("cursor":{"description":"Optional next-page cursor","type":"string"},)"
        R"("limit":{"description":"Smallest number of results needed; defaults to 5","maximum":20,"minimum":1,)"
        R"("type":"integer"},)"
        R"("query":{"description":"Search query, or empty for recent items","type":"string"},)"
        R"("since":{"description":"Calendar search start in RFC3339 with timezone; defaults to now",)"
        R"("type":"string"}},"required":["query"],"type":"object"})");
}

TEST(ToolDefinitions, ProposalToolsListTheirRequiredMembersInOrder)
{
    auto calendar = build_service_tools("calendar", "a@example.com", Capabilities{.write = true});
    ASSERT_EQ(names(calendar), (std::vector<std::string>{"calendar_create", "calendar_update"}));
    // calendar[1] is calendar_update; the required array keeps insertion order, title and body
    // first and item_id last, unlike the sorted properties.
    EXPECT_EQ(mirel::toCompactJson(calendar[1]["function"]["parameters"]["required"]),
        R"(["title","body","calendar","start","end","item_id"])");
    EXPECT_EQ(calendar[0]["function"]["description"].get<std::string>().substr(0, 55),
        "Propose create on calendar for the connected account. M");

    auto gmail = build_service_tools("gmail", "a@example.com", Capabilities{.write = true});
    ASSERT_EQ(names(gmail), std::vector<std::string>{"gmail_send"});
    EXPECT_EQ(mirel::toCompactJson(gmail[0]["function"]["parameters"]["required"]), R"(["title","body","recipient"])");
    EXPECT_EQ(gmail[0]["function"]["parameters"]["properties"]["recipient"]["description"],
        "One recipient email address, no display name");
}

TEST(ToolDefinitions, ReadToolsDifferPerService)
{
    auto gmail = build_service_tools("gmail", "a@example.com", Capabilities{.read = true});
    // With only read, gmail gets search, read and unread_count, so index 1 is gmail_read.
    EXPECT_EQ(gmail.at(1)["function"]["description"].get<std::string>().substr(0, 60),
        "Read a gmail message body using item_id from gmail_search. I");
    auto calendar = build_service_tools("calendar", "a@example.com", Capabilities{.read = true});
    EXPECT_EQ(mirel::toCompactJson(calendar.at(1)["function"]["parameters"]["properties"]),
        R"({"calendar":{"description":"Calendar ID; defaults to primary","type":"string"},)"
        R"("item_id":{"description":"Event ID from search","type":"string"}})");
}

struct ServiceCase {
    std::string service;
    std::optional<std::string> account;
    Capabilities flags;
    std::vector<std::string> tools;
};

TEST(BuildServiceTools, OffersToolsByCapability)
{
    // Gmail with only calendars gets nothing, since calendar_list is built for calendar alone; a
    // missing account or an unknown service like "drive" also gives an empty list.
    const std::vector<ServiceCase> cases{
        {"calendar", "a@example.com", kAll,
            {"calendar_search", "calendar_read", "calendar_list", "calendar_create", "calendar_update"}},
        {"gmail", "a@example.com", kAll,
            {"gmail_search", "gmail_read", "gmail_mark_read", "gmail_unread_count", "gmail_send"}},
        // A gmail account that granted only gmail.send.
        {"gmail", "a@example.com", Capabilities{.write = true}, {"gmail_send"}},
        {"gmail", "a@example.com", Capabilities{.modify = true}, {"gmail_mark_read"}},
        {"calendar", "a@example.com", Capabilities{.calendars = true}, {"calendar_list"}},
        {"gmail", "a@example.com", Capabilities{.calendars = true}, {}},
        {"gmail", std::nullopt, kAll, {}},
        {"drive", "a@example.com", kAll, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(build_service_tools(c.service, c.account, c.flags)), c.tools) << c.service;
}

TEST(ToolName, SkipsMalformedDefinitions)
{
    // Each failing case breaks one step: a numeric name, a text "function", and a definition that
    // is not an object.
    EXPECT_EQ(tool_name(nlohmann::json{{"function", {{"name", "x"}}}}), std::optional<std::string_view>("x"));
    EXPECT_FALSE(tool_name(nlohmann::json{{"function", {{"name", 1}}}}));
    EXPECT_FALSE(tool_name(nlohmann::json{{"function", "calculate"}}));
    EXPECT_FALSE(tool_name(nlohmann::json::array()));
}

// --- tool pack of a turn ---

const std::vector<ServiceConnection> kBothConnected{
    {"calendar", "a@example.com", kAll},
    {"gmail", "a@example.com", kAll},
};

TEST(BuildToolPack, CalendarToolsComeBeforeGmailThenCalculateThenScreen)
{
    // Both switches, both connections and granted screen recording give twelve tools: five per
    // service, then calculate, then capture_screen.
    ToolPackInputs inputs{
        .access = {.screen = true, .gmail = true, .calendar = true},
        .snapshot = kBothConnected,
        .screen_recording_granted = true,
    };
    EXPECT_EQ(names(build_tool_pack(inputs)),
        (std::vector<std::string>{"calendar_search", "calendar_read", "calendar_list", "calendar_create",
            "calendar_update", "gmail_search", "gmail_read", "gmail_mark_read", "gmail_unread_count", "gmail_send",
            "calculate", "capture_screen"}));
}

struct PackCase {
    std::string what;
    ToolPackInputs inputs;
    std::vector<std::string> tools;
};

TEST(BuildToolPack, FiltersBySwitchesPacksAndScreenAccess)
{
    // calculate is in every result; capture_screen needs both the screen switch and granted
    // recording; a given tool_packs list restricts services, an empty one leaves only calculate,
    // and names are compared without case folding or trimming.
    const std::vector<PackCase> cases{
        {"google switches off", {.access = {.screen = false}, .snapshot = kBothConnected}, {"calculate"}},
        {"screen without preflight", {.access = {.screen = true}, .screen_recording_granted = false}, {"calculate"}},
        {"preflight without switch", {.access = {.screen = false}, .screen_recording_granted = true}, {"calculate"}},
        {"gmail pack only",
            {.access = {.gmail = true, .calendar = true}, .snapshot = kBothConnected,
                .tool_packs = std::vector<std::string>{"gmail"}},
            {"gmail_search", "gmail_read", "gmail_mark_read", "gmail_unread_count", "gmail_send", "calculate"}},
        {"empty packs",
            {.access = {.gmail = true, .calendar = true}, .snapshot = kBothConnected,
                .tool_packs = std::vector<std::string>{}},
            {"calculate"}},
        {"packs compare exactly",
            {.access = {.gmail = true, .calendar = true}, .snapshot = kBothConnected,
                .tool_packs = std::vector<std::string>{"Gmail", "calendar "}},
            {"calculate"}},
        {"calendar switch off",
            {.access = {.gmail = true}, .snapshot = kBothConnected},
            {"gmail_search", "gmail_read", "gmail_mark_read", "gmail_unread_count", "gmail_send", "calculate"}},
        {"not connected",
            {.access = {.gmail = true, .calendar = true},
                .snapshot = {{"calendar", std::nullopt, kAll}, {"gmail", std::nullopt, kAll}}},
            {"calculate"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(build_tool_pack(c.inputs)), c.tools) << c.what;
}

TEST(ToolPack, ServicePrefixAndSwitches)
{
    // The prefix is the text before the first underscore, the whole name when there is none, and
    // empty when the name starts with one.
    EXPECT_EQ(service_prefix("gmail_search"), "gmail");
    EXPECT_EQ(service_prefix("calendar"), "calendar");
    EXPECT_EQ(service_prefix("_x"), "");
    EXPECT_EQ(service_prefix("a_b_c"), "a");
    AccessFlags gmailOnly{.gmail = true};
    EXPECT_TRUE(service_tool_allowed(gmailOnly, "gmail"));
    EXPECT_FALSE(service_tool_allowed(gmailOnly, "calendar"));
    EXPECT_FALSE(service_tool_allowed(AccessFlags{.screen = true, .gmail = true, .calendar = true}, "drive"));
    // Screen access alone does not need the connection snapshot; a Google service switch does.
    EXPECT_FALSE(needs_connection_snapshot(AccessFlags{.screen = true}));
    EXPECT_TRUE(needs_connection_snapshot(AccessFlags{.calendar = true}));
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
