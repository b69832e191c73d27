/*
 * Table tests for turning a voice message into a model request and a model outcome into a
 * voice-result answer. Each row pairs an input with its exact expected value, and EXPECT_EQ
 * compares whole json values or whole error sentences, so key sets and wording must match exactly.
 */
#include <gtest/gtest.h>

#include "src/local_audio/local_audio.h"

namespace mirel_desktop_lib::local_audio {
namespace {

using nlohmann::json;
using Request = tl::expected<json, std::string>;

// The only model string the table accepts; rows that differ from it by letter case or by a
// trailing space are refused.
constexpr const char* kOmni = "LiquidAI/LFM3-Omni-2B-GGUF";

// An expected request has six keys. The message's id becomes audioRequestID, absent keys become
// null, and keys such as type and extra are dropped. Non-string values such as text 5 or id 7 pass
// through unchanged. An unknown model fails even when the action is unknown too, so the model is
// checked first.
TEST(LocalAudio, RequestsHaveExactlySixKeysAndTheModelIsCheckedFirst)
{
    auto fail = [](const char* sentence) { return Request(tl::make_unexpected(std::string(sentence))); };
    struct Case {
        json message;
        Request expected;
    } cases[] = {
        {{{"type", "voice-api"}, {"id", "a1"}, {"action", "speech"}, {"model", kOmni}, {"text", "Hi"}, {"voice", "female"}},
            json::parse(R"({"action":"speech","audio":null,"audioRequestID":"a1","model":"LiquidAI/LFM3-Omni-2B-GGUF","text":"Hi","voice":"female"})")},
        {{{"action", "transcribe"}, {"model", kOmni}, {"audio", "UklGRg=="}, {"extra", 1}},
            json::parse(R"({"action":"transcribe","audio":"UklGRg==","audioRequestID":null,"model":"LiquidAI/LFM3-Omni-2B-GGUF","text":null,"voice":null})")},
        {{{"id", 7}, {"action", "speech"}, {"model", kOmni}, {"text", 5}},
            json::parse(R"({"action":"speech","audio":null,"audioRequestID":7,"model":"LiquidAI/LFM3-Omni-2B-GGUF","text":5,"voice":null})")},
        {{{"action", "speech"}, {"model", "other"}}, fail("Choose a downloaded local audio model.")},
        {{{"action", "translate"}, {"model", "other"}}, fail("Choose a downloaded local audio model.")},
        {{{"action", "speech"}, {"model", "liquidai/LFM3-Omni-2B-GGUF"}}, fail("Choose a downloaded local audio model.")},
        {{{"action", "speech"}, {"model", std::string(kOmni) + " "}}, fail("Choose a downloaded local audio model.")},
        {{{"action", "speech"}}, fail("Choose a downloaded local audio model.")},
        {{{"action", "translate"}, {"model", kOmni}}, fail("Unsupported local audio operation.")},
        {{{"action", 1}, {"model", kOmni}}, fail("Unsupported local audio operation.")},
        {{{"model", kOmni}}, fail("Unsupported local audio operation.")},
        {json::array({1}), fail("Choose a downloaded local audio model.")},
    };
    // Streaming the message into the failure output shows which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(audio_request(c.message), c.expected) << c.message;
}

// The outcome's object fields are kept, but its own id and type are overwritten. A null outcome
// gives only id and type, an error becomes an error field, and any other value, such as a bare
// string, reads as no result.
TEST(LocalAudio, AnswersCarryTheIdAndTheTypeOnTopOfTheResult)
{
    using Outcome = tl::expected<json, std::string>;
    struct Case {
        json id;
        Outcome outcome;
        json expected;
    } cases[] = {
        {"a1", json({{"audio", "AAAA"}}), {{"audio", "AAAA"}, {"id", "a1"}, {"type", "voice-result"}}},
        {"a1", json({{"text", "hi"}, {"type", "x"}, {"id", "y"}}), {{"text", "hi"}, {"id", "a1"}, {"type", "voice-result"}}},
        {nullptr, json(nullptr), {{"id", nullptr}, {"type", "voice-result"}}},
        {"a1", Outcome(tl::make_unexpected(std::string("Invalid recording."))),
            {{"error", "Invalid recording."}, {"id", "a1"}, {"type", "voice-result"}}},
        {"a1", json("text"), {{"error", "The model returned no result."}, {"id", "a1"}, {"type", "voice-result"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voice_result(c.id, c.outcome), c.expected) << c.expected;
}

} // namespace
} // namespace mirel_desktop_lib::local_audio
