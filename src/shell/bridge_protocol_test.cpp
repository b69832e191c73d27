#include <gtest/gtest.h>

#include "src/shell/bridge_protocol.h"

namespace mirel_desktop_lib::shell {
namespace {

TEST(BridgeProtocol, ReadsTheThreeRequests)
{
    auto invoke = parse_bridge_line(R"({"id":1,"invoke":"media_clear","args":{"agentId":"a"},"window":"settings"})");
    ASSERT_TRUE(invoke);
    auto& call = std::get<BridgeInvoke>(*invoke);
    EXPECT_EQ(call.id, 1);
    EXPECT_EQ(call.command, "media_clear");
    EXPECT_EQ(call.args, nlohmann::json({{"agentId", "a"}}));
    EXPECT_EQ(call.window, "settings");

    auto plain = parse_bridge_line(R"({"id":"x","invoke":"google_cancel"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::get<BridgeInvoke>(*plain).window, "main");
    EXPECT_EQ(std::get<BridgeInvoke>(*plain).args, nlohmann::json::object());

    auto menu = parse_bridge_line(R"({"menu":"mirel-open"})");
    ASSERT_TRUE(menu);
    EXPECT_EQ(std::get<BridgeMenu>(*menu).item, "mirel-open");

    auto close = parse_bridge_line(" {\"close\":\"main\"} ");
    ASSERT_TRUE(close);
    EXPECT_EQ(std::get<BridgeClose>(*close).window, "main");
}

TEST(BridgeProtocol, RefusesBrokenRequestsAndAnswersThoseWithAnId)
{
    struct Case {
        const char* line;
        bool answered;
    } cases[] = {
        {"not json", false},
        {"[1]", false},
        {"{}", false},
        {R"({"invoke":"x"})", false},
        {R"({"id":[1],"invoke":"x"})", false},
        {R"({"id":1,"invoke":5})", true},
        {R"({"id":1,"invoke":"x","args":[1]})", true},
        {R"({"id":1,"invoke":"x","window":3})", true},
        {R"({"menu":1})", false},
        {R"({"close":null})", false},
        {R"({"id":1,"invoke":"x"} {"id":2})", false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_bridge_line(c.line);
        ASSERT_FALSE(parsed) << c.line;
        EXPECT_EQ(parsed.error().id.has_value(), c.answered) << c.line;
        EXPECT_TRUE(parsed.error().message.starts_with("Invalid page bridge request: ")) << c.line;
    }
}

TEST(BridgeProtocol, WritesSortedCompactLines)
{
    EXPECT_EQ(bridge_resolve_line(3, nullptr), R"({"id":3,"resolve":null})");
    EXPECT_EQ(bridge_reject_line(3, "No."), R"({"id":3,"reject":"No."})");
    EXPECT_EQ(bridge_event_line("notch-event", {{"type", "prompt"}, {"id", "p1"}}),
        R"({"event":"notch-event","payload":{"id":"p1","type":"prompt"}})");
}

} // namespace
} // namespace mirel_desktop_lib::shell
