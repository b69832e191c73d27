/*
 * Tests the argument reader against fixed tables: each shape case pairs a value with the exact
 * sentence check_shape should give, and the read_arguments cases show that the spec order, not the
 * key order, picks the error the page sees, and that read values are the call's own objects.
 */
#include <gtest/gtest.h>

#include "src/shell/arguments.h"

namespace mirel_desktop_lib::shell {
namespace {

using nlohmann::json;

// Builds a call with the given name and arguments; read_arguments uses only those two, so the
// other members are fixed and the resolver's callback ignores its answer.
CommandCall call(std::string name, json args)
{
    return {std::move(name), std::move(args), "main", Resolver([](Answer) {}), nullptr};
}

TEST(Arguments, MissingKeyNamesKeyAndCommandTwice)
{
    const ArgumentSpec busy[] = {{"busy", Shape::boolean()}};
    // An object without the key, an array and null all read as having no such key, so the same
    // sentence comes back; the key and command appear once in the shell's prefix and again in the
    // reason.
    for (json args : {json::object(), json::array(), json()}) {
        auto read = read_arguments(call("update_activity", args), busy);
        ASSERT_FALSE(read) << args.dump();
        EXPECT_EQ(read.error(),
            "invalid args `busy` for command `update_activity`: command update_activity missing required key busy");
    }
}

// The record shape is reused inside lists to show that extra members are ignored and that a nested
// mismatch surfaces with its plain reason, no path attached; 4294967295 and 4294967296 pin where
// unsigned32 stops.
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
        {json(), Shape::string().or_null(), ""},
        {"true", Shape::boolean(), "invalid type: string \"true\", expected a boolean"},
        {true, Shape::boolean(), ""},
        {0, Shape::unsigned_integer(), ""},
        {-1, Shape::unsigned_integer(), "invalid value: integer `-1`, expected a non-negative integer"},
        {1.5, Shape::unsigned_integer(), "invalid type: floating point `1.5`, expected a non-negative integer"},
        {json::array(), Shape::unsigned_integer(), "invalid type: sequence, expected a non-negative integer"},
        {json::parse("18446744073709551615"), Shape::unsigned_integer(), ""},
        {json::parse("4294967295"), Shape::unsigned32(), ""},
        {0, Shape::unsigned32(), ""},
        {json::parse("4294967296"), Shape::unsigned32(),
            "invalid value: integer `4294967296`, expected a non-negative 32-bit integer"},
        {-1, Shape::unsigned32(), "invalid value: integer `-1`, expected a non-negative 32-bit integer"},
        {json::parse("4096.0"), Shape::unsigned32(),
            "invalid type: floating point `4096.0`, expected a non-negative 32-bit integer"},
        {json(), Shape::unsigned32().or_null(), ""},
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
        auto checked = check_shape(c.value, c.shape);
        // A success that should have failed is compared as the word accepted, so the failure shows
        // the expected reason beside it.
        if (std::string(c.reason).empty())
            EXPECT_TRUE(checked) << c.value.dump();
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error(), c.reason) << c.value.dump();
    }
}

TEST(Arguments, ReadInTheOrderOfTheSpecsAndTheFirstMisfitIsReported)
{
    // contextSize may be absent and is nullable; model and load are required.
    const ArgumentSpec specs[] = {{"model", Shape::string()},
        {"contextSize", Shape::unsigned32().or_null(), true}, {"load", Shape::boolean()}};
    struct Case {
        json args;
        const char* error;
    } cases[] = {
        // Both wrong: the earlier spec is told, whatever the order of the keys.
        {{{"load", 1}, {"contextSize", -1}, {"model", "m"}},
            "invalid args `contextSize` for command `configure_model`: invalid value: integer `-1`, expected a "
            "non-negative 32-bit integer"},
        {{{"load", 1}, {"model", 2}},
            "invalid args `model` for command `configure_model`: invalid type: integer `2`, expected a string"},
        {{{"model", "m"}}, "invalid args `load` for command `configure_model`: command configure_model missing "
                           "required key load"},
    };
    // In the second case contextSize is left out, which its spec allows, so reading moves on and
    // model's integer is reported before load's.
    for (const auto& c : cases) {
        auto read = read_arguments(call("configure_model", c.args), specs);
        EXPECT_EQ(read ? std::string("accepted") : read.error(), c.error) << c.args.dump();
    }
}

TEST(Arguments, ReadValuesAreTheCallsOwnAndAbsentOnesAreNull)
{
    const ArgumentSpec specs[] = {{"model", Shape::string()}, {"budget", Shape::unsigned_integer()},
        {"load", Shape::boolean()}, {"toolPacks", Shape::list(Shape::string()).or_null(), true},
        {"message", Shape::any()}};
    auto c = call("x", {{"model", "m"}, {"budget", 7}, {"load", true}, {"message", {{"type", "t"}}}, {"other", 1}});
    // The extra key other is not among the specs, and toolPacks is left out, which its spec
    // allows.
    auto read = read_arguments(c, specs);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->string("model"), "m");
    EXPECT_EQ(read->unsigned_integer("budget"), 7u);
    EXPECT_TRUE(read->boolean("load"));
    EXPECT_TRUE((*read)["toolPacks"].is_null());
    // Equal addresses show the value was not copied: the reader points into c.args, which is why c
    // must outlive read.
    EXPECT_EQ(&(*read)["message"], &c.args["message"]);
    // Keys the command does not read are not handed on.
    EXPECT_TRUE((*read)["other"].is_null());
}

} // namespace
} // namespace mirel_desktop_lib::shell
