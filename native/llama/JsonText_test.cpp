/*
 * Tests the depth limit at its edge. Exactly kMaxJsonDepth levels parses with both parsers, while
 * one level more or 100,000 levels fails. Brackets inside a string do not count as nesting. A
 * second test checks replyObject: arrays, strings, empty text, broken text and a deeply nested
 * body all become one fixed sentence. It also checks that serverErrorMessage falls back to its
 * generic sentence when the error body is nested too deep.
 */
#include <gtest/gtest.h>

#include "native/llama/JsonText.h"
#include "native/llama/ServerReply.h"

namespace mirel::llama {
namespace {

std::string nested(std::size_t depth)
{
    // An array nested `depth` levels: a depth of 3 gives "[[[]]]".
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonText, TextsNestedBeyondTheLimitAreRefusedBeforeParsing)
{
    ASSERT_TRUE(parseJsonText(nested(kMaxJsonDepth)));
    EXPECT_FALSE(parseJsonOrDiscarded(nested(kMaxJsonDepth)).is_discarded());
    for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100'000}}) {
        auto parsed = parseJsonText(nested(depth));
        ASSERT_FALSE(parsed) << depth;
        EXPECT_NE(parsed.error().find("nested"), std::string::npos) << parsed.error();
        EXPECT_TRUE(parseJsonOrDiscarded(nested(depth)).is_discarded()) << depth;
    }
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parseJsonText("[\"" + std::string(100'000, '[') + "\"]"));
    auto broken = parseJsonText("{nope");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST(ServerReply, OnlyAnObjectOfBoundedDepthIsAnAnswer)
{
    // A body that is a valid object apart from the 60,000 levels under "usage".
    const std::string deepUsage = R"({"choices":[],"usage":)" + nested(60'000) + "}";
    for (const std::string& body : {std::string("[1]"), std::string("\"text\""), std::string(""), std::string("{"), deepUsage}) {
        auto reply = replyObject(body);
        ASSERT_FALSE(reply) << body.substr(0, 40);
        EXPECT_EQ(reply.error(), "Invalid local model response.");
    }
    auto reply = replyObject(R"({"choices":[]})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, nlohmann::json({{"choices", nlohmann::json::array()}}));
    // The server's own "context full" text is not used when the body around it is nested too deep;
    // the generic sentence comes back instead.
    EXPECT_EQ(serverErrorMessage(R"({"error":{"message":"context full","detail":)" + nested(60'000) + "}}"),
        "The local model could not process this conversation.");
}

} // namespace
} // namespace mirel::llama
