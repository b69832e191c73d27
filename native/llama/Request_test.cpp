/*
 * Tests decodeRequest on single lines: a line carrying every field is decoded into the request's
 * typed fields, and a list of malformed lines must each fail with a non-empty description.
 */
#include <gtest/gtest.h>

#include "native/llama/Request.h"

namespace mirel::llama {
namespace {

TEST(Request, DecodesKnownKeysAndIgnoresOthers)
{
    auto request = decodeRequest(R"({"action":"chat","model":"m","conversationID":"x","audioRequestID":"y",
        "contextSize":4096,"messages":[{"role":"user","content":"hi"}],"images":["data:a"],"mediaMessageIndex":0,
        "text":null,"voice":"female"})");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->action, "chat");
    EXPECT_EQ(request->model, "m");
    EXPECT_EQ(request->contextSize, 4096);
    ASSERT_TRUE(request->messages);
    EXPECT_EQ((*request->messages)[0].content, "hi");
    EXPECT_EQ(request->images->size(), 1u);
    // A JSON null for "text" decodes to an empty optional rather than failing the line.
    EXPECT_FALSE(request->text);
    EXPECT_EQ(request->voice, "female");
}

TEST(Request, RefusesWhatDoesNotDecode)
{
    // Each line breaks one rule: it is blank, not an object, or lacks "action" or gives it a
    // non-string value; a field has the wrong type or is fractional; a message has no content;
    // text follows the object; or a byte is not valid UTF-8.
    for (const char* line : {"", "   ", "[]", "\"status\"", R"({"model":"m"})", R"({"action":null})",
             R"({"action":1})", R"({"action":"context","contextSize":"4096"})",
             R"({"action":"context","contextSize":4096.5})", R"({"action":"chat","messages":[{"role":"user"}]})",
             R"({"action":"chat","images":[1]})", R"({"action":"status"} trailing)", "{\"action\":\"st\xff\"}"}) {
        auto request = decodeRequest(line);
        EXPECT_FALSE(request) << line;
        // The guard reads error() only on a failed result, so a line that wrongly decodes is
        // reported once, by the check above.
        if (!request) {
            EXPECT_FALSE(request.error().empty());
        }
    }
}

} // namespace
} // namespace mirel::llama
