#include <gtest/gtest.h>

#include "src/shell/arguments.h"

namespace mirel::shell {
namespace {

using nlohmann::json;

CommandCall call(std::string name, json args)
{
    return {std::move(name), std::move(args), "main", Resolver([](Answer) {}), nullptr};
}

TEST(Arguments, MissingKeyNamesKeyAndCommandTwice)
{
    auto busy = readBoolean(call("update_activity", json::object()), "busy");
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(),
        "invalid args `busy` for command `update_activity`: command update_activity missing required key busy");
}

TEST(Arguments, ShapesAcceptAndRefuse)
{
    Shape message = Shape::record({{"role", Shape::string()}, {"content", Shape::string()}});
    struct Case {
        json value;
        Shape shape;
        const char* reason; // empty: accepted
    } cases[] = {
        {"x", Shape::string(), ""},
        {5, Shape::string(), "invalid type: integer `5`, expected a string"},
        {json(), Shape::string(), "invalid type: null, expected a string"},
        {json(), Shape::string().orNull(), ""},
        {"true", Shape::boolean(), "invalid type: string \"true\", expected a boolean"},
        {true, Shape::boolean(), ""},
        {0, Shape::unsignedInteger(), ""},
        {-1, Shape::unsignedInteger(), "invalid value: integer `-1`, expected a non-negative integer"},
        {1.5, Shape::unsignedInteger(), "invalid type: floating point `1.5`, expected a non-negative integer"},
        {json::array(), Shape::unsignedInteger(), "invalid type: sequence, expected a non-negative integer"},
        {json::object(), Shape::any(), ""},
        {json(), Shape::any(), ""},
        {json::array({{{"role", "user"}, {"content", "hi"}, {"extra", 1}}}), Shape::list(message), ""},
        {json::array({{{"role", "user"}}}), Shape::list(message), "missing field `content`"},
        {json::array({{{"role", 1}, {"content", "x"}}}), Shape::list(message),
            "invalid type: integer `1`, expected a string"},
        {json::object(), Shape::list(message), "invalid type: map, expected a sequence"},
        {json::array({"gmail", false}), Shape::list(Shape::string()),
            "invalid type: boolean `false`, expected a string"},
    };
    for (const auto& c : cases) {
        auto checked = checkShape(c.value, c.shape);
        if (std::string(c.reason).empty())
            EXPECT_TRUE(checked) << c.value.dump();
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.reason) << c.value.dump();
    }
}

TEST(Arguments, WrongTypeCarriesTheReason)
{
    auto id = readString(call("close_conversation", {{"conversationId", 12}}), "conversationId");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(),
        "invalid args `conversationId` for command `close_conversation`: invalid type: integer `12`, expected a string");
}

TEST(Arguments, MayBeAbsentReadsAsNull)
{
    auto packs = readArgument(call("chat", json::object()), {"toolPacks", Shape::list(Shape::string()).orNull(), true});
    ASSERT_TRUE(packs);
    EXPECT_TRUE(packs->is_null());
}

} // namespace
} // namespace mirel::shell
