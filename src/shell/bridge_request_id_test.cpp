#include <gtest/gtest.h>

#include "src/shell/bridge_request_id.h"

namespace mirel_desktop_lib::shell {
namespace {

using nlohmann::json;

TEST(BridgeRequestId, FindsTheIdOfAnInvokeAtTheTopLevelOnly)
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
        // Not answerable: no invoke, no usable id, or not one whole object.
        {R"({"id":7,"menu":"x"})", std::nullopt},
        {R"({"id":[7],"invoke":"x"})", std::nullopt},
        {R"({"id":true,"invoke":"x"})", std::nullopt},
        {R"({"id":1,"id":{},"invoke":"x"})", std::nullopt},
        {R"({"idx":1,"invoke":"x"})", std::nullopt},
        {R"({"id":1,"invokes":"x"})", std::nullopt},
        {R"({"args":{"id":1,"invoke":"x"}})", std::nullopt},
        {R"({"id":1,"invoke":"x"} {"id":2})", std::nullopt},
        {R"({"id":1,"invoke":"x")", std::nullopt},
        {R"({"id":1 "invoke":"x"})", std::nullopt},
        {R"({"id":01x,"invoke":"x"})", std::nullopt},
        {R"([{"id":1,"invoke":"x"}])", std::nullopt},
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
