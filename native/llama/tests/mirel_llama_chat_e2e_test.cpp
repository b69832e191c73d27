// Chat, speech and transcription through the whole program and the fake
// llama-server: the exact bodies sent, the result shapes, and every limit.

#include <gtest/gtest.h>

#include "common/encoding/base64.h"
#include "native/llama/testing/ServiceHarness.h"

namespace mirel::llama {
namespace {

using namespace testing;
using Json = nlohmann::json;

// A chat completion answer carrying `message`. Without usage, the service's record result shows
// "usage" as an empty object.
Json completion(const Json& message, bool withUsage = true)
{
    Json reply{{"choices", {{{"finish_reason", "stop"}, {"index", 0}, {"message", message}}}},
        {"object", "chat.completion"}};
    if (withUsage)
        reply["usage"] = {{"completion_tokens", 3}, {"prompt_tokens", 7}, {"total_tokens", 10}};
    return reply;
}

Json assistant(const std::string& content)
{
    return {{"role", "assistant"}, {"content", content}};
}

// Each test runs the installed copy of mirel-llama with the fake server beside it, and reads the
// fake's log from dir/server-log.jsonl.
class ChatTest : public ServiceTest {
protected:
    ChatTest()
        : log(dir / "server-log.jsonl")
    {
        // The copy is made once per test; service() points every MirelLlama at it.
        executable = installWithFakeServer();
    }

    // The model's files: its weights, and a projector for a model that
    // takes audio.
    MirelLlama service(const Json& script, bool hears = false)
    {
        // tinyGguf gives different bytes for "weights" and "projector", so the two files have
        // different digests.
        std::vector<std::pair<std::string, std::string>> files{{"tiny.gguf", tinyGguf("weights")}};
        if (hears)
            files.emplace_back("mmproj-tiny.gguf", tinyGguf("projector"));
        // modelWithFiles gives the first file a SHA-256 record and the second a git blob digest.
        model = modelWithFiles("acme/tiny-model", files);
        // The script goes to the fake through MIREL_FAKE_LLAMA_SCRIPT below; the model is
        // installed before the service starts.
        EXPECT_TRUE(writeFileAtomically(dir / "script.json", script.dump()));
        install(model, files);
        return MirelLlama(root(), writeCatalog({model}),
            ServiceOptions{.executable = executable,
                .environment = {{"MIREL_FAKE_LLAMA_LOG", log.path().string()},
                    {"MIREL_FAKE_LLAMA_SCRIPT", (dir / "script.json").string()}}});
    }
    Json request(const std::string& action, Json fields = Json::object()) const
    {
        fields["action"] = action;
        fields["model"] = "acme/tiny-model";
        return fields;
    }
    // Gives the body of the latest request to `path`, or null when none was sent.
    Json lastBody(const std::string& path) const
    {
        auto requests = log.requests(path);
        return requests.empty() ? Json() : requests.back()["body"];
    }

    FakeServerLog log;
    Json model;
    std::filesystem::path executable;
};

TEST_F(ChatTest, EachResultShapeWithItsExactRequestBody)
{
    const Json toolCall = {{"role", "assistant"}, {"content", ""},
        {"tool_calls", {{{"type", "function"}, {"id", std::string(32, 'c')},
                           {"function", {{"name", "get_weather"}, {"arguments", "{\"city\": \"Paris\"}"}}}}}}};
    // There are five scripted answers for the five chat requests below, taken in that order.
    auto mirel = service({{"chat",
        {{{"status", 200}, {"body", completion(assistant("Plain answer\n"))}},
            {{"status", 200}, {"body", completion(assistant("History answer"))}},
            {{"status", 200}, {"body", completion(toolCall, false)}},
            {{"status", 200}, {"body", completion(assistant(R"({"answer":"Hi"})"))}},
            {{"status", 200}, {"body", completion(assistant(R"({"tool":"calculate","arguments":{"x":1}})"))}}}}});
    // Every chat body carries these members.
    const Json fixed{{"max_tokens", 2048}, {"temperature", 0}, {"repeat_penalty", 1.1}, {"repeat_last_n", 256},
        {"stream", false}};
    // update() overwrites, so the fixed members win over any of the same name in `body`.
    auto withFixed = [&](Json body) {
        body.update(fixed);
        return body;
    };
    const Json history = Json::array({{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "Hi"}}});

    // Messages as records: the answer as plain text, trailing line break kept.
    EXPECT_EQ(mirel.ask(request("chat", {{"messages", history}})), Json({{"result", "Plain answer\n"}}));
    auto body = lastBody("/v1/chat/completions");
    EXPECT_EQ(body, withFixed({{"messages", history}}));
    // nlohmann compares 0 and 0.0 as equal, so only this check shows that the temperature is sent
    // as an integer.
    EXPECT_TRUE(body["temperature"].is_number_integer());

    // Messages as JSON text, ending with an assistant message and carrying a
    // tool message with extra members: passed on as they are.
    const Json richHistory = Json::array({{{"role", "user"}, {"content", "Hi"}},
        {{"role", "tool"}, {"tool_call_id", "x"}, {"content", "42"}}, {{"role", "assistant"}, {"content", "ok"}}});
    // With messagesJSON, the result is a record: the text, the context size, and the usage as the
    // server gave it.
    EXPECT_EQ(mirel.ask(request("chat", {{"messagesJSON", richHistory.dump()}})),
        Json({{"result", {{"text", "History answer"}, {"contextSize", 8192},
                             {"usage", {{"completion_tokens", 3}, {"prompt_tokens", 7}, {"total_tokens", 10}}}}}}));
    EXPECT_EQ(lastBody("/v1/chat/completions"), withFixed({{"messages", richHistory}}));

    // Tools: the assistant message untouched; no usage gives an empty object.
    const Json tools = Json::array({{{"type", "function"}, {"function", {{"name", "get_weather"}}}}});
    EXPECT_EQ(mirel.ask(request("chat", {{"messagesJSON", history.dump()}, {"toolsJSON", tools.dump()},
                                            {"responseSchemaJSON", R"({"type":"object"})"}})),
        Json({{"result", {{"message", toolCall}, {"usage", Json::object()}, {"contextSize", 8192}}}}));
    // With tools given, the body carries no response_format, although the request had a schema.
    EXPECT_EQ(lastBody("/v1/chat/completions"),
        withFixed({{"messages", history}, {"tools", tools}, {"parallel_tool_calls", false}}));

    // A schema: an "answer" member becomes the plain result, even with messagesJSON.
    const Json schema = {{"type", "object"}, {"properties", {{"answer", {{"type", "string"}}}}}};
    EXPECT_EQ(mirel.ask(request("chat", {{"messagesJSON", history.dump()}, {"responseSchemaJSON", schema.dump()}})),
        Json({{"result", "Hi"}}));
    EXPECT_EQ(lastBody("/v1/chat/completions"),
        withFixed({{"messages", history}, {"response_format", {{"type", "json_schema"}, {"schema", schema}}}}));

    // A schema answer naming a tool comes back as the text.
    EXPECT_EQ(mirel.ask(request("chat", {{"messages", history}, {"responseSchemaJSON", schema.dump()}})),
        Json({{"result", R"({"tool":"calculate","arguments":{"x":1}})"}}));
    // One start shows that all five requests went to the same server.
    EXPECT_EQ(log.events("start").size(), 1u);
}

TEST_F(ChatTest, ServerErrorsBecomeSentences)
{
    const Json overflow{{"error", {{"code", 400},
        {"message", "request (5033 tokens) exceeds the available context size (4096 tokens), try increasing it"},
        {"type", "exceed_context_size_error"}, {"n_prompt_tokens", 5033}, {"n_ctx", 4096}}}};
    // There are eight answers, one for each case below, in order.
    auto mirel = service({{"chat",
        {{{"status", 400}, {"body", overflow}},
            {{"status", 500}, {"body", {{"error", {{"code", 500}, {"message", "The model produced output that does not match the expected peg-native format"}, {"type", "server_error"}}}}}},
            {{"status", 500}, {"body", {{"error", "plain text"}}}},
            {{"status", 200}, {"text", "[1,2]"}},
            {{"status", 200}, {"body", completion(assistant("\n"))}},
            {{"status", 200}, {"body", completion(assistant("[1]"))}},
            {{"status", 200}, {"body", completion(assistant(R"({"tool":"t"})"))}},
            {{"status", 200}, {"body", completion(Json{{"role", "user"}, {"content", "x"}})}}}}});
    const Json messages{{{"role", "user"}, {"content", "Hi"}}};
    const std::vector<std::pair<Json, std::string>> cases{
        {{{"messages", messages}},
            "This conversation has reached its capacity. Delete chat history in Settings to start fresh, or increase "
            "the context length in Intelligence."},
        {{{"messages", messages}}, "The model produced output that does not match the expected peg-native format"},
        {{{"messages", messages}}, "The local model could not process this conversation."},
        {{{"messages", messages}}, "Invalid local model response."},
        {{{"messages", messages}}, "The model returned an empty answer. Please try again."},
        {{{"messages", messages}, {"responseSchemaJSON", "{}"}},
            "The local model returned an incomplete response. Please try again."},
        {{{"messages", messages}, {"responseSchemaJSON", "{}"}}, "The local model returned an invalid tool request."},
        {{{"messages", messages}, {"toolsJSON", R"([{"type":"function"}])"}}, "Invalid local tool response."},
    };
    // The request's fields are printed with a failure, to tell the cases apart.
    for (const auto& [fields, error] : cases)
        EXPECT_EQ(mirel.ask(request("chat", fields)), Json({{"error", error}})) << fields;
    // A failed request leaves the server running.
    EXPECT_EQ(log.events("start").size(), 1u);
    // No exit event means the server was never stopped after any of the failures.
    EXPECT_TRUE(log.events("exit").empty());
}

TEST_F(ChatTest, RequestChecksFailBeforeAnythingIsSent)
{
    auto mirel = service(Json::object());
    const Json user{{"role", "user"}, {"content", "Hi"}};
    // These cases are a history ending in an assistant message, one starting with a tool message,
    // an empty or unknown-role history, 121 entries, five images, a media index past the one
    // message, and a non-image attachment.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::object(), "Invalid chat messages."},
        {{{"messages", {{{"role", "assistant"}, {"content", "Hi"}}}}}, "Invalid chat messages."},
        {{{"messages", {{{"role", "tool"}, {"content", "Hi"}}, user}}}, "Invalid chat messages."},
        {{{"messagesJSON", "not json"}}, "Invalid chat history."},
        {{{"messagesJSON", "[]"}}, "Invalid chat history."},
        {{{"messagesJSON", Json::array({{{"role", "robot"}}}).dump()}}, "Invalid chat history."},
        {{{"messagesJSON", Json(std::vector<Json>(121, user)).dump()}}, "Invalid chat history."},
        {{{"messages", {user}}, {"images", std::vector<std::string>(5, "data:image/png;base64,")}},
            "Invalid image attachments."},
        {{{"messages", {user}}, {"images", {"data:image/png;base64,"}}, {"mediaMessageIndex", 1}},
            "Invalid image attachments."},
        {{{"messages", {user}}, {"images", {"data:text/plain;base64,aGk="}}}, "Could not read an attached image."},
        {{{"messages", {user}}, {"toolsJSON", "[]"}}, "Invalid tool definitions."},
        {{{"messages", {user}}, {"toolsJSON", "[1]"}}, "Invalid tool definitions."},
    };
    for (const auto& [fields, error] : cases)
        EXPECT_EQ(mirel.ask(request("chat", fields)), Json({{"error", error}})) << fields;
    // The wording of a bad schema's error is not pinned; only that it is an error.
    auto schemaError = mirel.ask(request("chat", {{"messages", {user}}, {"responseSchemaJSON", "{nope"}}));
    EXPECT_TRUE(schemaError.contains("error")) << schemaError;
    // None of the refused requests reached the server.
    EXPECT_TRUE(log.requests("/v1/chat/completions").empty());
    // 120 history entries are sent.
    EXPECT_TRUE(mirel.ask(request("chat", {{"messagesJSON", Json(std::vector<Json>(120, user)).dump()}})).contains("result"));
}

// Text nested this deep used to end the service: the history and the
// answer's usage are copied and printed recursively.
std::string nested(std::size_t depth, const std::string& inner = "")
{
    // For example, nested(2, "1") is "[[1]]".
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST_F(ChatTest, DeeplyNestedTextGetsOneErrorLineAndTheServiceGoesOn)
{
    const std::string deepUsage = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Hi"}}],"usage":)"
        + nested(60'000) + "}";
    const std::string deepError = R"({"error":{"message":"Loading model","detail":)" + nested(60'000) + "}}";
    // Refused requests use none of the script, so these five answers go to the four answered cases
    // and then the last chat.
    auto mirel = service({{"chat",
        {{{"status", 200}, {"text", deepUsage}}, {{"status", 200}, {"text", deepUsage}},
            {{"status", 500}, {"text", deepError}},
            {{"status", 200}, {"body", completion(assistant(R"({"answer":)" + nested(60'000, "1") + "}"))}},
            {{"status", 200}, {"body", completion(assistant("Still here"))}}}}});
    const Json user{{"role", "user"}, {"content", "Hi"}};
    // The depth sits in an extra member of an otherwise valid message.
    const std::string deepHistory
        = R"([{"role":"user","content":"Hi","extra":)" + nested(100'000) + "}]";
    const std::vector<std::pair<Json, std::string>> refused{
        {{{"messagesJSON", deepHistory}}, "Invalid chat history."},
        {{{"messagesJSON", nested(100'000)}}, "Invalid chat history."},
        {{{"messages", {user}}, {"toolsJSON", "[{\"parameters\":" + nested(100'000) + "}]"}}, "Invalid tool definitions."},
    };
    for (const auto& [fields, error] : refused)
        EXPECT_EQ(mirel.ask(request("chat", fields)), Json({{"error", error}}));
    auto schema = mirel.ask(request("chat", {{"messages", {user}}, {"responseSchemaJSON", nested(100'000)}}));
    ASSERT_TRUE(schema.contains("error")) << schema;
    // Only the word "nested" is checked in the schema's error.
    EXPECT_NE(schema["error"].get<std::string>().find("nested"), std::string::npos) << schema;
    EXPECT_TRUE(log.requests("/v1/chat/completions").empty()) << "refused before anything is sent";

    // Answers of the server: a deep "usage" with and without a history, a
    // deep error body, and a deep answer to a schema.
    const std::vector<std::pair<Json, std::string>> answered{
        {{{"messages", {user}}}, "Invalid local model response."},
        {{{"messagesJSON", Json::array({user}).dump()}}, "Invalid local model response."},
        {{{"messages", {user}}}, "The local model could not process this conversation."},
        {{{"messages", {user}}, {"responseSchemaJSON", "{}"}},
            "The local model returned an incomplete response. Please try again."},
    };
    for (const auto& [fields, error] : answered)
        EXPECT_EQ(mirel.ask(request("chat", fields)), Json({{"error", error}}));
    // After every deep case, the same service still answers.
    EXPECT_EQ(mirel.ask(request("chat", {{"messages", {user}}})), Json({{"result", "Still here"}}));
    // One start means the server was never restarted along the way.
    EXPECT_EQ(log.events("start").size(), 1u);
}

TEST_F(ChatTest, SpeechAnswersAreCheckedAgainstEveryLimit)
{
    // The first answer passes. The next four each break one check, the sixth is the largest that
    // passes, and the last two are 404s with and without an error body.
    auto mirel = service({{"speech",
        {{{"contentType", "audio/pcm;rate=24000;channels=1"}, {"bytes", 48000}},
            {{"contentType", "audio/pcm;rate=24000"}, {"bytes", 48001}},
            {{"contentType", "audio/pcm;rate=16000"}, {"bytes", 48000}},
            {{"contentType", "audio/pcm;rate=24000"}, {"bytes", 0}},
            {{"contentType", "audio/pcm;rate=24000"}, {"bytes", 16777218}},
            {{"contentType", "audio/pcm;rate=24000"}, {"bytes", 16777216}},
            {{"status", 404}, {"body", {{"error", {{"message", "File Not Found"}, {"type", "not_found_error"}, {"code", 404}}}}}},
            {{"status", 404}}}}});
    // The leading spaces are sent as given.
    auto first = mirel.ask(request("speech", {{"text", "  Hello"}}));
    ASSERT_TRUE(first.contains("result")) << first;
    EXPECT_EQ(base64DecodeStrict(first["result"]["audio"].get<std::string>())->size(), 48000u);
    EXPECT_EQ(lastBody("/v1/audio/speech"),
        Json({{"input", "  Hello"}, {"voice", "female"}, {"response_format", "pcm"}, {"temperature", 0.4},
            {"repeat_penalty", 1.2}}));
    // These are the four broken answers; each gives the same error.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mirel.ask(request("speech", {{"text", "Hello"}, {"voice", "male"}})),
            Json({{"error", "The model returned unsupported speech audio."}}))
            << i;
    }
    // The voice asked for is sent even though the answer was refused.
    EXPECT_EQ(lastBody("/v1/audio/speech")["voice"], "male");
    auto largest = mirel.ask(request("speech", {{"text", "Hello"}}));
    ASSERT_TRUE(largest.contains("result"));
    // 16777216 bytes are 5592405 whole groups of three plus one byte, so the base64 is 5592405 × 4
    // + 4 = 22369624 characters.
    EXPECT_EQ(largest["result"]["audio"].get<std::string>().size(), 16777216u / 3 * 4 + 4);
    // No speech route: the model cannot speak, in the server's words when it has any.
    EXPECT_EQ(mirel.ask(request("speech", {{"text", "Hello"}})),
        Json({{"error", "This model cannot speak. Its server said: File Not Found"}}));
    EXPECT_EQ(mirel.ask(request("speech", {{"text", "Hello"}})), Json({{"error", "This model cannot speak."}}));

    const auto sent = log.requests("/v1/audio/speech").size();
    // Refused before sending are blank text, no text, a voice in the wrong case, and 8001
    // characters.
    for (const Json& fields : {Json{{"text", " \n\t "}}, Json::object(), Json{{"text", "Hi"}, {"voice", "Female"}},
             Json{{"text", std::string(8001, 'a')}}})
        EXPECT_EQ(mirel.ask(request("speech", fields)), Json({{"error", "Invalid speech request."}})) << fields;
    EXPECT_EQ(log.requests("/v1/audio/speech").size(), sent) << "a refused request was sent";
}

// A model that only chats, served as the real server serves it: no speech
// route, and no projector to hear a recording with. Each refusal says what
// the model cannot do, then what the server said.
TEST_F(ChatTest, AModelThatOnlyChatsCannotSpeakOrListenInTheServersWords)
{
    auto mirel = service(Json::object());
    EXPECT_EQ(mirel.ask(request("speech", {{"text", "Hello"}})),
        Json({{"error", "This model cannot speak. Its server said: File Not Found"}}));
    // A 44-byte recording: "RIFF", four zero bytes, "WAVE", then 32 zero bytes.
    std::string wav = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(32, '\0');
    const std::string audio = base64Encode(std::string_view(wav));
    EXPECT_EQ(mirel.ask(request("transcribe", {{"audio", audio}})),
        Json({{"error", "This model cannot listen. Its server said: audio input is not supported - hint: if this is "
                        "unexpected, you may need to provide the mmproj"}}));

    // The server was started without a projector and received the recording.
    auto starts = log.events("start");
    ASSERT_EQ(starts.size(), 1u);
    // No projector file was installed, so no "--mmproj" argument was passed.
    for (const auto& argument : starts[0]["arguments"])
        EXPECT_NE(argument, "--mmproj");
    // Index 1 because the system message comes first, as the transcription body below shows.
    EXPECT_EQ(lastBody("/v1/chat/completions")["messages"][1]["content"][0]["input_audio"]["data"], audio);
    std::vector<int> statuses;
    for (const auto& answered : log.events("answered"))
        statuses.push_back(answered["status"]);
    // The last answer the fake logged for the recording was a 400.
    EXPECT_EQ(statuses.back(), 400);
    // A chat still gets its answer.
    EXPECT_EQ(mirel.ask(request("chat", {{"messages", {{{"role", "user"}, {"content", "Hi"}}}}})),
        Json({{"result", "Hello from the fake server."}}));
}

TEST_F(ChatTest, TranscriptionRecordingsAreCheckedThenSentAsReceived)
{
    // `hears` installs a projector beside the weights.
    auto mirel = service({{"chat", {{{"status", 200}, {"body", completion(assistant(" Bonjour "))}}}}}, true);
    std::string wav = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(32, '\0');
    ASSERT_EQ(wav.size(), 44u);
    const std::string audio = base64Encode(std::string_view(wav));
    // The transcript comes back with its spaces kept.
    EXPECT_EQ(mirel.ask(request("transcribe", {{"audio", audio}})), Json({{"result", {{"text", " Bonjour "}}}}));
    EXPECT_EQ(lastBody("/v1/chat/completions"),
        Json({{"messages",
                 {{{"role", "system"},
                      {"content", "Perform ASR. Transcribe the speech in its original language. Output only the transcript."}},
                     {{"role", "user"},
                         {"content", {{{"type", "input_audio"}, {"input_audio", {{"data", audio}, {"format", "wav"}}}}}}}}},
            {"max_tokens", 1024}, {"temperature", 0}, {"stream", false}}));

    const auto sent = log.requests("/v1/chat/completions").size();
    // Refused are a recording one byte short, a wrong "RIFF" or "WAVE" tag, text with a line break
    // added, text missing its first character, and 6000004 characters.
    const std::vector<std::string> refused{
        base64Encode(std::string_view(wav).substr(0, 43)),
        base64Encode(std::string_view("RIFX" + wav.substr(4))),
        base64Encode(std::string_view(wav.substr(0, 8) + "WAVX" + wav.substr(12))),
        audio + "\n",
        audio.substr(1),
        std::string(6'000'004, 'A'),
    };
    for (const auto& bad : refused)
        EXPECT_EQ(mirel.ask(request("transcribe", {{"audio", bad}})), Json({{"error", "Invalid recording."}}));
    // A request without audio is refused the same way.
    EXPECT_EQ(mirel.ask(request("transcribe")), Json({{"error", "Invalid recording."}}));
    // None of the refused recordings was sent.
    EXPECT_EQ(log.requests("/v1/chat/completions").size(), sent);
}

} // namespace
} // namespace mirel::llama
