/*
 * Checks the bridge's line reader and writers against literal lines: the three request kinds with
 * their defaults, a table of refusals each with the id its reply goes to, and the compact sorted
 * output.
 */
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

    // Whitespace around the object is accepted, since the whole line is parsed as one JSON text.
    auto close = parse_bridge_line(" {\"close\":\"main\"} ");
    ASSERT_TRUE(close);
    EXPECT_EQ(std::get<BridgeClose>(*close).window, "main");
}

// Every refusal says what was wrong, and names the id whenever one can be
// read, from a line that is not JSON too: its caller must not wait for good.
TEST(BridgeProtocol, RefusesBrokenRequestsAndAnswersThoseWithAnId)
{
    // 600 opening brackets exceed kMaxBridgeDepth of 512, so the line is refused before parsing,
    // yet id 9 comes before args and is still read.
    std::string deep = R"({"id":9,"invoke":"x","args":)" + std::string(600, '[') + std::string(600, ']') + "}";
    struct Case {
        std::string line;
        std::optional<nlohmann::json> id;
        std::string why;
    } cases[] = {
        {"not json", std::nullopt, "not JSON"},
        {"[1]", std::nullopt, "not an object"},
        {"{}", std::nullopt, R"(expected "invoke", "menu" or "close")"},
        {R"({"invoke":"x"})", std::nullopt, "an invoke needs a number or string id"},
        {R"({"id":[1],"invoke":"x"})", std::nullopt, "an invoke needs a number or string id"},
        {R"({"id":1,"invoke":5})", 1, R"("invoke" must be a command name)"},
        {R"({"id":1,"invoke":"x","args":[1]})", 1, R"("args" must be an object)"},
        {R"({"id":1,"invoke":"x","window":3})", 1, R"("window" must be a window label)"},
        {R"({"menu":1})", std::nullopt, R"("menu" must be a menu item id)"},
        {R"({"close":null})", std::nullopt, R"("close" must be a window label)"},
        {R"({"id":2})", 2, R"(expected "invoke", "menu" or "close")"},
        {R"({"id":"m","menu":1})", "m", R"("menu" must be a menu item id)"},
        {R"({"id":2,"invoke":"x","args":{"a":1)", 2, "the line ends before its JSON does"},
        {R"({"id":2,"invoke":"x")", 2, "the line ends before its JSON does"},
        {R"({"id":2)", 2, "the line ends before its JSON does"},
        {"{\"id\":2,\"invoke\":\"x\",\"args\":{\"t\":\"\xff\"}}", 2, "not UTF-8 text"},
        {"{\"id\":\"\xc3\",\"invoke\":\"x\"}", std::nullopt, "not UTF-8 text"},
        {R"({"id":1,"invoke":"x"} {"id":2})", 1, "not JSON"},
        {R"({"id":3,"invoke":"x",})", 3, "not JSON"},
        {deep, 9, "nested too deeply"},
        {R"({"id":4,"invoke":"x","args":{"n":1e999}})", 4, "a number too large to read"},
    };
    // Cases to note: a line cut off right after {"id":2 still yields 2, since a number the line
    // ends on counts as whole; the two-object line answers the first object's id; an id holding
    // bad UTF-8 gives no id; 1e999 is well-formed but too large to read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = parse_bridge_line(c.line);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().id, c.id);
        // Every message carries the same prefix before the reason.
        EXPECT_EQ(parsed.error().message, "Invalid page bridge request: " + c.why);
    }
}

TEST(BridgeProtocol, WritesSortedCompactLines)
{
    EXPECT_EQ(bridge_resolve_line(3, nullptr), R"({"id":3,"resolve":null})");
    EXPECT_EQ(bridge_reject_line(3, "No."), R"({"id":3,"reject":"No."})");
    // Output keys are sorted, so the payload built as type then id prints id first.
    EXPECT_EQ(bridge_event_line("notch-event", {{"type", "prompt"}, {"id", "p1"}}),
        R"({"event":"notch-event","payload":{"id":"p1","type":"prompt"}})");
}

} // namespace
} // namespace mirel_desktop_lib::shell
