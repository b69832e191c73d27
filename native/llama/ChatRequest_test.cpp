/*
 * Checks chatBody and answer without a server. chatWith turns a JSON history into a chat request,
 * and fakePreparer prefixes each image address so the tests can see where each prepared image
 * lands. The cases cover where images attach, which targets are refused, the hundred-record limit
 * on messages, the shapes a response schema may take, and which replies count as an empty answer.
 */
#include <gtest/gtest.h>

#include "native/llama/ChatRequest.h"

namespace mirel::llama {
namespace {

using Json = nlohmann::json;

// Never fails, so a test sees chatBody's own checks; "one" becomes "prepared:one", as asserted at
// the first test.
[[nodiscard]] tl::expected<std::string, std::string> fakePreparer(const std::string& address)
{
    return "prepared:" + address;
}

// Only action and messagesJSON (the history dumped to text) are set; images, index and schema stay
// at their defaults until a test sets them.
Request chatWith(Json history)
{
    Request request;
    request.action = "chat";
    request.messagesJSON = history.dump();
    return request;
}

TEST(ChatRequest, ImagesJoinTheTargetMessageAsParts)
{
    // With no mediaMessageIndex the images land on message 2, the last of this history and a user
    // message. Its "name" stays, its text becomes the first part, and one image_url part follows
    // per image, in order.
    Request request = chatWith(Json::array({{{"role", "user"}, {"content", "first"}}, {{"role", "assistant"}, {"content", "a"}},
        {{"role", "user"}, {"content", "Look"}, {"name", "kept"}}}));
    request.images = std::vector<std::string>{"one", "two"};
    auto body = chatBody(request, fakePreparer);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ((*body)["messages"][2],
        Json({{"role", "user"}, {"name", "kept"},
            {"content", {{{"type", "text"}, {"text", "Look"}}, {{"type", "image_url"}, {"image_url", {{"url", "prepared:one"}}}},
                            {{"type", "image_url"}, {"image_url", {{"url", "prepared:two"}}}}}}}));
    // Messages without images keep their plain string content.
    EXPECT_EQ((*body)["messages"][0]["content"], "first");

    // An explicit index; content that is not text becomes an empty text part.
    request = chatWith(Json::array({{{"role", "user"}, {"content", {1, 2}}}, {{"role", "assistant"}, {"content", "a"}}}));
    request.images = std::vector<std::string>{"one"};
    request.mediaMessageIndex = 0;
    body = chatBody(request, fakePreparer);
    ASSERT_TRUE(body);
    // Content {1, 2} is not text, so the first part is a text part with an empty string.
    EXPECT_EQ((*body)["messages"][0]["content"][0], Json({{"type", "text"}, {"text", ""}}));
}

TEST(ChatRequest, ImageTargetsMustBeUserMessages)
{
    // Each case is refused with the same sentence: index 1 names an assistant message, -1 is
    // negative, and 1 lies past a one-message history.
    const std::vector<std::pair<Json, std::int64_t>> cases{
        {Json::array({{{"role", "user"}, {"content", "x"}}, {{"role", "assistant"}, {"content", "a"}}}), 1},
        {Json::array({{{"role", "user"}, {"content", "x"}}}), -1},
        {Json::array({{{"role", "user"}, {"content", "x"}}}), 1},
    };
    for (const auto& [history, index] : cases) {
        Request request = chatWith(history);
        request.images = std::vector<std::string>{"one"};
        request.mediaMessageIndex = index;
        auto body = chatBody(request, fakePreparer);
        ASSERT_FALSE(body) << history << " " << index;
        EXPECT_EQ(body.error(), "Invalid image attachments.");
    }
    // A failing image ends the request with its own sentence; an empty list is no images.
    Request request = chatWith(Json::array({{{"role", "user"}, {"content", "x"}}}));
    request.images = std::vector<std::string>{"bad"};
    EXPECT_EQ(chatBody(request, [](const std::string&) -> tl::expected<std::string, std::string> {
        return tl::make_unexpected(std::string("Could not read an attached image."));
    }).error(),
        "Could not read an attached image.");
    // Index 7 is out of range, yet the body is built: with an empty image list the index is never
    // checked.
    request.images = std::vector<std::string>{};
    request.mediaMessageIndex = 7;
    EXPECT_TRUE(chatBody(request, fakePreparer));
}

TEST(ChatRequest, MessageRecordsAreLimitedToAHundred)
{
    Request request;
    request.action = "chat";
    // Uses the messages records rather than messagesJSON: 100 records pass and the 101st is
    // refused.
    request.messages = std::vector<Message>(100, Message{"user", "hi"});
    EXPECT_TRUE(chatBody(request, fakePreparer));
    request.messages->push_back(Message{"user", "hi"});
    EXPECT_EQ(chatBody(request, fakePreparer).error(), "Invalid chat messages.");
}

TEST(ChatRequest, SchemasMustBeObjectsOrArrays)
{
    Request request = chatWith(Json::array({{{"role", "user"}, {"content", "x"}}}));
    for (const char* schema : {"[]", "{}"}) {
        request.responseSchemaJSON = schema;
        EXPECT_TRUE(chatBody(request, fakePreparer)) << schema;
    }
    // A number, a string, the broken text "{" and an empty text are all refused; only that some
    // sentence is given is checked, not its words.
    for (const char* schema : {"5", "\"text\"", "{", ""}) {
        request.responseSchemaJSON = schema;
        auto body = chatBody(request, fakePreparer);
        ASSERT_FALSE(body) << schema;
        EXPECT_FALSE(body.error().empty());
    }
}

TEST(ChatRequest, AnswersNeedAFirstChoiceWithText)
{
    const std::string empty = "The model returned an empty answer. Please try again.";
    // In order, refused: no "choices", an empty array, a first choice that is not an object, a
    // message that is not an object, content that is not a string, and content of whitespace only.
    const std::vector<Json> refused{Json::object(), {{"choices", Json::array()}}, {{"choices", {1}}},
        {{"choices", {{{"message", "x"}}}}}, {{"choices", {{{"message", {{"content", 5}}}}}}},
        {{"choices", {{{"message", {{"content", " \n\t"}}}}}}}};
    for (const auto& reply : refused)
        EXPECT_EQ(answer(reply).error(), empty) << reply;
    // Text that is not blank comes back untouched, its surrounding whitespace included.
    EXPECT_EQ(answer({{"choices", {{{"message", {{"content", " Hi\n"}}}}}}}), " Hi\n");
}

} // namespace
} // namespace mirel::llama
