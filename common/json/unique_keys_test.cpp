/*
 * Runs parseWithUniqueKeys over a table of text, path and expected refusal, mapping success to
 * nullopt so one comparison covers both outcomes. The second test shows that the depth limit comes
 * from the maxDepth argument.
 */
#include <gtest/gtest.h>

#include "common/json/unique_keys.h"

namespace mirel {
namespace {

TEST(UniqueKeys, RefusesARepeatedKeyOnlyWhereAsked)
{
    struct Case {
        const char* text;
        std::vector<std::string> path;
        std::optional<JsonRefusal> refusal;
    };
    constexpr auto ok = std::nullopt;
    constexpr auto twice = JsonRefusal::RepeatedKey;
    constexpr auto notJson = JsonRefusal::NotJson;
    // With path {"installed"}, repeating "installed" at the top is allowed because the top object
    // is not watched; each occurrence opens a fresh frame that sees "id" only once.
    const Case cases[] = {
        {R"({"a":1,"b":2})", {}, ok},
        {" \n{\"a\":1}\t ", {}, ok},
        {R"({"a":1,"a":1})", {}, twice},
        // Deeper objects are not the record's own.
        {R"({"a":{"x":1,"x":2}})", {}, ok},
        {R"([{"a":1,"a":2}])", {}, ok},
        {R"({"installed":{"id":1,"id":2}})", {"installed"}, twice},
        {R"({"installed":{"id":1},"installed":{"id":2}})", {"installed"}, ok},
        {R"({"web":{"id":1,"id":2}})", {"installed"}, ok},
        {R"({"x":{"installed":{"id":1,"id":2}}})", {"installed"}, ok},
        {R"({"installed":[{"id":1,"id":2}]})", {"installed"}, ok},
        // Keys compare once unescaped, and case matters.
        {R"({"a":1,"\u0061":2})", {}, twice},
        {R"({"a":1,"A":2})", {}, ok},
        {"", {}, notJson},
        {"{} {}", {}, notJson},
        {"{", {}, notJson},
        {"null", {}, ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A case that expects ok also requires the parse itself to succeed, since any error would
        // compare unequal to nullopt.
        auto parsed = parseWithUniqueKeys(c.text, c.path);
        EXPECT_EQ(parsed ? std::nullopt : std::optional<JsonRefusal>(parsed.error()), c.refusal);
    }
}

TEST(UniqueKeys, RefusesDeepNesting)
{
    // 100 nested arrays exceed the default limit of 64, yet the same text passes when maxDepth is
    // 100.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(parseWithUniqueKeys(deep).error(), JsonRefusal::NotJson);
    EXPECT_TRUE(parseWithUniqueKeys(deep, {}, 100));
}

} // namespace
} // namespace mirel
