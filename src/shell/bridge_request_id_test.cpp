#include <gtest/gtest.h>

#include "src/shell/bridge_request_id.h"

namespace mirel_desktop_lib::shell {
namespace {

using nlohmann::json;

TEST(BridgeRequestId, FindsTheIdAtTheTopLevelAsFarAsTheLineIsWellFormed)
{
    std::string deep = std::string(600, '[') + std::string(600, ']');
    struct Case {
        std::string line;
        std::optional<json> id;
    } cases[] = {
        {R"({"id":7,"invoke":"x"})", 7},
        {R"({"args":{"id":1,"a":[{"id":2}]},"id":"late","invoke":"x"})", "late"},
        {R"( { "invoke" : "x" , "id" : -1.5e2 } )", -150.0},
        {R"({"id":"q\"uo}te\\","invoke":1})", "q\"uo}te\\"},
        {R"({"args":")" + std::string(1000, '}') + R"(","id":3,"invoke":"x"})", 3},
        {R"({"args":)" + deep + R"(,"id":4,"invoke":"x"})", 4},
        {R"({"id":1,"id":2,"invoke":"x"})", 2}, // the last one, as a parse keeps
        {R"({"id":1,"invoke":"x","window":null,"extra":true})", 1},
        // Whatever else the line holds or lacks once its id is read.
        {R"({"id":2})", 2},
        {R"({"id":7,"menu":"x"})", 7},
        {R"({"id":1,"invokes":"x"})", 1},
        {R"({"id":1,"invoke":"x")", 1},
        {R"({"id":1,"invoke":"x","args":{"a":[1,)", 1},
        {R"({"id":5)", 5}, // the line's end ends the number
        {R"({"id":"s")", "s"},
        {"{\"id\":6,\"invoke\":\"\xff\xfe\"}", 6},
        {R"({"id":1,"invoke":"x"} {"id":2})", 1},
        {R"({"id":1 "invoke":"x"})", 1},
        {R"({"id":8,"id":)", std::nullopt}, // a later id, begun and not read
        {R"({"i\u0064":1,"id":2})", 2},
        {R"({"id":2,"i\u0064":1})", std::nullopt}, // a name that may spell "id"
        // No usable id.
        {R"({"id":[7],"invoke":"x"})", std::nullopt},
        {R"({"id":true,"invoke":"x"})", std::nullopt},
        {R"({"id":1,"id":{},"invoke":"x"})", std::nullopt},
        {R"({"idx":1,"invoke":"x"})", std::nullopt},
        {R"({"args":{"id":1,"invoke":"x"}})", std::nullopt},
        {R"({"args":{"id":1,"invoke":"x")", std::nullopt},
        {R"({"id":01x,"invoke":"x"})", std::nullopt},
        {R"({"id":"unterminated)", std::nullopt},
        {"{\"id\":\"\xff\"}", std::nullopt}, // not text: nothing to answer with
        {R"({"invoke":"x" "id":1})", std::nullopt}, // broken before the id
        {R"([{"id":1,"invoke":"x"}])", std::nullopt},
        {R"(x{"id":1})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BridgeRequestId::of(c.line), c.id) << c.line;
        // Piece by piece, as a skipped line streams past: the same.
        BridgeRequestId scan;
        for (char byte : c.line)
            scan.feed(std::string_view(&byte, 1));
        EXPECT_EQ(scan.id(), c.id) << c.line;
    }
}

TEST(BridgeRequestId, KeepsNoMoreThanAnIdsWorth)
{
    std::string fits(BridgeRequestId::kMaxIdBytes - 2, 'i');
    EXPECT_EQ(BridgeRequestId::of(R"({"id":")" + fits + R"(","invoke":"x"})"), json(fits));
    std::string over(BridgeRequestId::kMaxIdBytes, 'i');
    EXPECT_EQ(BridgeRequestId::of(R"({"id":")" + over + R"(","invoke":"x"})"), std::nullopt);
}

} // namespace
} // namespace mirel_desktop_lib::shell
