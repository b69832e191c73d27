/*
 * Tests run_tool_loop end to end through ScriptedTurn, which fills every peer with a lambda. The
 * lambdas record requests, usage events, Google calls, session lookups and captures, and serve
 * model answers from a queue in order. Each test scripts the answers and runs one turn. It then
 * checks the reply or the ending sentence, the number of requests, and the transcript decoded from
 * a request's messagesJSON field. The small helpers build assistant answers with tool calls, plain
 * text or usage figures, and golden reads expected text from the test data directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/json/json_lines.h"
#include "src/agent_tools/model_round.h"
#include "src/agent_tools/system_prompt_texts.h"
#include "src/agent_tools/tool_loop.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::agent_tools {
namespace {

using namespace std::chrono;
using nlohmann::json;
namespace text = mirel_desktop_lib::sentences;

// 2026-11-05T09:00:00Z
const system_clock::time_point kNineOClock = system_clock::time_point(seconds(1'793'869'200));
// One fixed data URL serves as every session image and screenshot, so tests can compare a
// request's images by equality.
constexpr std::string_view kImage = "data:image/png;base64,iVBORw0KGgo=";

// Reads the whole file in binary mode, so line endings compare as stored; a missing file fails the
// expectation and yields an empty string.
std::string golden(const std::string& name)
{
    std::ifstream in(std::string(MIREL_AGENT_TOOLS_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The arguments stay a string, as a model sends them, so tests can pass malformed, oversized or
// non-object argument text for the loop to check.
json call(std::string id, std::string name, std::string arguments)
{
    return {{"id", std::move(id)}, {"type", "function"},
        {"function", {{"name", std::move(name)}, {"arguments", std::move(arguments)}}}};
}

// An assistant answer with empty content whose tool_calls holds the given array.
json calls_answer(json calls)
{
    return {{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", std::move(calls)}}}};
}

json text_answer(std::string content)
{
    return {{"message", {{"role", "assistant"}, {"content", std::move(content)}}}};
}

// Adds the fields the loop reads for the context-usage event: total_tokens under usage, and
// contextSize beside message.
json with_usage(json answer, int tokens, int limit)
{
    answer["usage"] = {{"total_tokens", tokens}};
    answer["contextSize"] = limit;
    return answer;
}

// The default gives id c1 and arguments {"expression":"1 + 1"}, which a later test shows the
// calculator answering as 2.0.
json calculation(std::string id = "c1", std::string expression = "1 + 1")
{
    return call(std::move(id), "calculate", mirel::toCompactJson(json{{"expression", std::move(expression)}}));
}

// Ids are the prefix plus the index, all distinct within one answer, so only the count limits
// apply; repeated_calls(3, "a") gives ids a0, a1 and a2.
json repeated_calls(std::size_t count, const std::string& prefix = "c")
{
    json calls = json::array();
    for (std::size_t i = 0; i < count; ++i)
        calls.push_back(calculation(prefix + std::to_string(i)));
    return calls;
}

// A turn whose model answers are scripted round by round, recording what the
// loop sends and reports.
struct ScriptedTurn {
    // Served front first, one per model request; an empty queue answers "no answer scripted", so a
    // loop that asks once too often ends with that sentence.
    std::deque<tl::expected<json, std::string>> answers;
    std::vector<json> requests;
    std::vector<json> usage_events;
    std::vector<ToolCall> google_calls;
    // Screen on, Gmail and Calendar off unless a test changes it; the loop reads this again for
    // every call.
    AccessFlags access{.screen = true};
    std::vector<std::string> session_images;
    std::vector<std::string> sessions_asked;
    // Every capture returns this; tests set an error here to check failed screenshots.
    tl::expected<std::string, std::string> capture = std::string(kImage);
    int captures = 0;
    // Closes the tab after this many open checks.
    int open_checks_before_close = -1;
    // Counted only while a close is scheduled: with open_checks_before_close at -1 the && skips
    // the increment.
    int open_checks = 0;
    tl::expected<json, std::string> google_result = json{{"items", json::array()}};

    // The default turn offers calculate and capture_screen, with one user prompt, a session key
    // and a tab id; tests change single fields.
    ToolLoopInput input{
        .messages = {{"user", "What is 12.5 * 3200?"}},
        .tools = {calculate_definition(), capture_screen_definition()},
        .model = std::string(kOmniModel),
        .session_key = "agent-1",
        .conversation_id = "tab-1",
    };

    // Each lambda captures this, so the peers must not outlive the ScriptedTurn; run builds them
    // fresh for every turn.
    ToolLoopPeers peers()
    {
        return ToolLoopPeers{
            .model_request =
                [this](const json& request) -> tl::expected<json, std::string> {
                requests.push_back(request);
                if (answers.empty())
                    return tl::make_unexpected(std::string("no answer scripted"));
                auto next = std::move(answers.front());
                answers.pop_front();
                return next;
            },
            .check_conversation_open = [this]() -> ToolLoopPeers::Failable {
                // The comparison uses the count before it increments; with a limit of 3, checks
                // one to three pass and the fourth fails.
                if (open_checks_before_close >= 0 && open_checks++ >= open_checks_before_close)
                    return tl::make_unexpected(std::string("Conversation closed."));
                return {};
            },
            .emit_context_usage = [this](const json& payload) { usage_events.push_back(payload); },
            .access = [this] { return access; },
            .session_images =
                [this](const std::string& key) {
                    sessions_asked.push_back(key);
                    return session_images;
                },
            .capture_screen =
                [this] {
                    ++captures;
                    return capture;
                },
            .google_tool =
                [this](const ToolCall& tool_call, const ToolDefinitions&) {
                    google_calls.push_back(tool_call);
                    return google_result;
                },
            .now = [] { return kNineOClock + milliseconds(250); },
        };
    }

    [[nodiscard]] tl::expected<std::string, std::string> run() { return run_tool_loop(input, peers()); }

    // Decodes the transcript sent with the request of that index; at throws when fewer requests
    // were made.
    json transcript(std::size_t request) const { return json::parse(requests.at(request)["messagesJSON"].get<std::string>()); }
};

// Round one asks for a calculation and round two answers. The second transcript holds the system
// text, the prompt, the assistant message unchanged (with its reasoning field) and the tool's
// compact result. Each answer that carries usage raises one event.
TEST(ToolLoop, CalculatesThenAnswersWithTheSecondText)
{
    ScriptedTurn turn;
    json asked = with_usage(calls_answer(json::array({calculation("call-1", "12.5 * 3200")})), 310, 4096);
    asked["message"]["reasoning"] = "kept as sent";
    turn.answers = {
        asked,
        with_usage(text_answer(" 12.5 × 3200 = 40,000. "), 342, 4096),
    };
    auto reply = turn.run();
    ASSERT_TRUE(reply) << reply.error();
    // The leading and trailing spaces survive, since the reply is returned exactly as written.
    EXPECT_EQ(*reply, " 12.5 × 3200 = 40,000. ");
    ASSERT_EQ(turn.requests.size(), 2u);

    const json& first = turn.requests[0];
    EXPECT_EQ(first["action"], "chat");
    EXPECT_EQ(first["conversationID"], "tab-1");
    EXPECT_EQ(first["audioRequestID"], "tab-1");
    EXPECT_EQ(first["model"], kOmniModel);
    EXPECT_EQ(first["images"], json::array());
    // Index 1 is the user prompt, the message after the system text.
    EXPECT_EQ(first["mediaMessageIndex"], 1);
    EXPECT_EQ(first["toolsJSON"], mirel::toCompactJson(json(turn.input.tools)));

    json second = turn.transcript(1);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[2], asked["message"]);
    EXPECT_EQ(mirel::toCompactJson(second[3]), R"({"content":"{\"result\":40000.0}","role":"tool","tool_call_id":"call-1"})");
    // The tools' text is made once and sent unchanged.
    EXPECT_EQ(turn.requests[1]["toolsJSON"], first["toolsJSON"]);

    ASSERT_EQ(turn.usage_events.size(), 2u);
    EXPECT_EQ(mirel::toCompactJson(turn.usage_events[1]),
        R"({"conversationId":"tab-1","limit":4096,"model":"LiquidAI/LFM3-Omni-2B-GGUF","tokens":342})");
}

// Session images are looked up once under the session key; the system text for a turn with one
// image must match the golden file, and the image is sent with the request.
TEST(ToolLoop, SendsTheSystemTextOfTheTurn)
{
    ScriptedTurn turn;
    turn.input.messages = {{"user", "hi"}};
    turn.input.tools = {calculate_definition()};
    turn.session_images = {std::string(kImage)};
    turn.answers = {text_answer("hello")};
    ASSERT_TRUE(turn.run());
    EXPECT_EQ(turn.sessions_asked, std::vector<std::string>{"agent-1"});
    json transcript = turn.transcript(0);
    EXPECT_EQ(transcript[0]["role"], "system");
    EXPECT_EQ(transcript[0]["content"], golden("system_text_with_image.txt"));
    EXPECT_EQ(turn.requests[0]["images"], json::array({kImage}));
}

// With no session key, the session peer is never asked, and with no images the system text ends
// with the no-image note.
TEST(ToolLoop, AddsTheNoImageNoteWithoutImages)
{
    ScriptedTurn turn;
    turn.input.session_key.reset();
    turn.answers = {text_answer("hello")};
    ASSERT_TRUE(turn.run());
    EXPECT_TRUE(turn.sessions_asked.empty());
    std::string system = turn.transcript(0)[0]["content"];
    EXPECT_TRUE(system.ends_with(kNoImageNote));
}

// Each case ends the turn on one failed check and records how many requests ran before it. Five
// calls then four totals nine, past the eight allowed, so it fails on the second answer. An id of
// 129 bytes is one past the longest that a later test accepts. The arguments case is 15 bytes of
// opening text, then 109,984 digits, then 2 closing bytes, which makes 110,001. Blank content
// includes an ideographic space and still counts as no text.
TEST(ToolLoop, EndsWithTheSentenceOfTheFirstFailedCheck)
{
    struct Case {
        const char* name;
        std::vector<json> answers;
        std::string_view sentence;
        std::size_t requests;
    };
    std::string longest_id(128, 'i');
    std::vector<Case> cases{
        {"nine calls in one answer", {calls_answer(repeated_calls(9))}, text::kTooManyLocalToolCalls, 1},
        {"five then four calls", {calls_answer(repeated_calls(5, "a")), calls_answer(repeated_calls(4, "b"))},
            text::kToolLimitReached, 2},
        {"a repeated id", {calls_answer(json::array({calculation("same"), calculation("same")}))},
            text::kInvalidToolCall, 1},
        {"an empty id", {calls_answer(json::array({calculation("")}))}, text::kInvalidToolCallId, 1},
        {"an id of 129 bytes", {calls_answer(json::array({calculation(longest_id + "i")}))}, text::kInvalidToolCallId,
            1},
        {"a call that is not an object", {calls_answer(json::array({"calculate"}))}, text::kInvalidToolCallId, 1},
        {"a type other than function",
            {calls_answer(json::array({{{"id", "x"}, {"type", "tool"}, {"function", calculation()["function"]}}}))},
            text::kInvalidToolCall, 1},
        {"a name that is not text", {calls_answer(json::array({{{"id", "x"}, {"type", "function"},
                                        {"function", {{"name", 5}, {"arguments", "{}"}}}}}))},
            text::kInvalidToolName, 1},
        {"arguments of 110,001 bytes",
            {calls_answer(json::array({call("x", "calculate", "{\"expression\":\"" + std::string(109'984, '1') + "\"}")}))},
            text::kInvalidToolArguments, 1},
        {"array arguments", {calls_answer(json::array({call("x", "calculate", "[1,2]")}))}, text::kInvalidToolArguments,
            1},
        {"arguments that are not JSON", {calls_answer(json::array({call("x", "calculate", "{")}))},
            text::kInvalidToolArgumentJson, 1},
        {"tool calls that are not a list",
            {json{{"message", {{"role", "assistant"}, {"content", "x"}, {"tool_calls", "calculate"}}}}},
            text::kInvalidLocalToolCalls, 1},
        {"an answer without a message", {json{{"content", "hi"}}}, text::kInvalidModelResponse, 1},
        {"a message of another role", {json{{"message", {{"role", "user"}, {"content", "hi"}}}}},
            text::kInvalidModelResponse, 1},
        {"blank content", {text_answer(" \n\u3000\n")}, text::kModelReturnedNoText, 1},
        {"content that is not text", {json{{"message", {{"role", "assistant"}, {"content", nullptr}}}}},
            text::kModelReturnedNoText, 1},
    };
    // A fresh ScriptedTurn per case keeps the queues and counters apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTurn turn;
        turn.answers.assign(c.answers.begin(), c.answers.end());
        auto reply = turn.run();
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), c.sentence);
        EXPECT_EQ(turn.requests.size(), c.requests);
    }
}

// The loop accepts 110,000 bytes of arguments and a 128-byte id. Because duplicate ids are judged
// within one answer, the same id in the next answer is accepted. Transcript 2 is system, prompt,
// then two assistant-and-tool pairs, so the results sit at indices 3 and 5.
TEST(ToolLoop, AcceptsTheLargestIdsAndArguments)
{
    ScriptedTurn turn;
    // 110,000 bytes of arguments: parsed, then refused by the calculator
    // itself, which the model is told in the next round.
    std::string arguments = "{\"expression\":\"" + std::string(109'983, '1') + "\"}";
    ASSERT_EQ(arguments.size(), 110'000u);
    turn.answers = {calls_answer(json::array({call(std::string(128, 'i'), "calculate", arguments)})),
        // The same id in a later answer is a new call.
        calls_answer(json::array({calculation(std::string(128, 'i'))})), text_answer("done")};
    auto reply = turn.run();
    ASSERT_TRUE(reply) << reply.error();
    json last = turn.transcript(2);
    EXPECT_EQ(last[3]["content"], R"({"error":"Expression is too long"})");
    EXPECT_EQ(last[5]["content"], R"({"result":2.0})");
}

// Eight answers of one call each use up the total, so the ninth answer's call gives 8 + 1 = 9,
// which is refused, and the tenth answer is never asked for.
TEST(ToolLoop, EndsAfterNineRequestsWhenEveryAnswerCallsATool)
{
    ScriptedTurn turn;
    for (int i = 0; i < 10; ++i)
        turn.answers.push_back(calls_answer(json::array({calculation("c" + std::to_string(i))})));
    auto reply = turn.run();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), text::kToolLimitReached);
    EXPECT_EQ(turn.requests.size(), 9u);
    // Eight calls ran; the ninth answer's call did not.
    EXPECT_EQ(turn.transcript(8).size(), 2u + 8 * 2);
}

// Both an empty array and null count as no tool calls, so the content is the reply.
TEST(ToolLoop, TreatsEmptyOrNullToolCallsAsNone)
{
    for (json calls : {json::array(), json(nullptr)}) {
        ScriptedTurn turn;
        json answer = text_answer("plain");
        answer["message"]["tool_calls"] = calls;
        turn.answers = {answer};
        auto reply = turn.run();
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, "plain");
    }
}

// The trailing space makes the name differ from the supported model, so the turn ends before any
// request.
TEST(ToolLoop, RefusesAnotherModelBeforeAnyRequest)
{
    ScriptedTurn turn;
    turn.input.model = "LiquidAI/LFM3-Omni-2B-GGUF ";
    auto reply = turn.run();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), text::kChooseLocalModel);
    EXPECT_TRUE(turn.requests.empty());
}

// The model peer's own sentence is returned as is.
TEST(ToolLoop, PassesModelFailuresOnUnchanged)
{
    ScriptedTurn turn;
    turn.answers = {tl::make_unexpected(std::string("The local model is busy."))};
    auto reply = turn.run();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "The local model is busy.");
}

// The first answer has no usage fields and the second a negative token count, so neither emits;
// only the last does. Without a conversation id, even valid usage emits nothing, and the request
// carries null ids.
TEST(ToolLoop, ReportsContextUseOnlyWhenItCan)
{
    ScriptedTurn turn;
    json negative = with_usage(calls_answer(json::array({calculation("a")})), -1, 4096);
    turn.answers = {calls_answer(json::array({calculation("z")})), negative, with_usage(text_answer("ok"), 5, 10)};
    ASSERT_TRUE(turn.run());
    ASSERT_EQ(turn.usage_events.size(), 1u);
    EXPECT_EQ(turn.usage_events[0]["tokens"], 5);

    ScriptedTurn without_tab;
    without_tab.input.conversation_id.reset();
    without_tab.answers = {with_usage(text_answer("ok"), 5, 10)};
    ASSERT_TRUE(without_tab.run());
    EXPECT_TRUE(without_tab.usage_events.empty());
    EXPECT_EQ(without_tab.requests[0]["conversationID"], nullptr);
    EXPECT_EQ(without_tab.requests[0]["audioRequestID"], nullptr);
}

// Usage is reported before the empty content fails the turn.
TEST(ToolLoop, ReportsContextUseOfAnAnswerThatFailsTheTurn)
{
    ScriptedTurn turn;
    turn.answers = {with_usage(text_answer(""), 7, 10)};
    ASSERT_FALSE(turn.run());
    EXPECT_EQ(turn.usage_events.size(), 1u);
}

// With Gmail on and Calendar off, calendar_list and the unknown weather both get the disabled
// result, and only gmail_search reaches the Google peer. A numeric expression fails calculate's
// argument check. The results keep call order, at indices 3 to 6.
TEST(ToolLoop, RoutesCallsByServiceSwitch)
{
    ScriptedTurn turn;
    turn.access = {.gmail = true, .calendar = false};
    turn.answers = {calls_answer(json::array({call("1", "calendar_list", "{}"), call("2", "gmail_search", "{}"),
                        call("3", "weather", "{}"), call("4", "calculate", "{\"expression\":5}")})),
        text_answer("done")};
    ASSERT_TRUE(turn.run());
    json transcript = turn.transcript(1);
    EXPECT_EQ(transcript[3]["content"], R"({"error":"This service is disabled in Services. Do not retry."})");
    EXPECT_EQ(transcript[4]["content"], R"({"items":[]})");
    EXPECT_EQ(transcript[5]["content"], R"({"error":"This service is disabled in Services. Do not retry."})");
    EXPECT_EQ(transcript[6]["content"], R"({"error":"Invalid tool argument: expression"})");
    ASSERT_EQ(turn.google_calls.size(), 1u);
    EXPECT_EQ(turn.google_calls[0].name, "gmail_search");
}

// The result is 9,000 ASCII bytes plus 8,000 two-byte characters, far over the limit. It comes
// back wrapped with truncated, a note and content cut on a character boundary.
TEST(ToolLoop, TruncatesLongResultsAtACharacterBoundary)
{
    ScriptedTurn turn;
    turn.access = {.gmail = true};
    turn.google_result = json{{"text", std::string(9'000, 'a') + [] {
        std::string s;
        for (int i = 0; i < 8'000; ++i)
            s += "é";
        return s;
    }()}};
    turn.answers = {calls_answer(json::array({call("1", "gmail_read", "{}")})), text_answer("done")};
    ASSERT_TRUE(turn.run());
    json wrapped = json::parse(turn.transcript(1)[3]["content"].get<std::string>());
    EXPECT_EQ(wrapped["truncated"], true);
    EXPECT_EQ(wrapped["note"], text::kResultTruncatedNote);
    std::string content = wrapped["content"];
    // 12,000 characters: {"text":" (9), 9,000 of 'a', then 2,991 two-byte ones.
    EXPECT_EQ(content.size(), 9u + 9'000 + 2'991 * 2);
}

// The closing sentence comes from the peer itself, and the turn returns no reply text.
TEST(ToolLoop, EndsWhenTheTabClosesWhileAToolRuns)
{
    ScriptedTurn turn;
    // Open before and after the request and before the first call; closed
    // before the second call.
    turn.open_checks_before_close = 3;
    turn.answers = {calls_answer(json::array({calculation("a"), calculation("b")}))};
    auto reply = turn.run();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Conversation closed.");
}

// A screen question captures once while the turn is prepared. The image goes with the first
// request, and the screenshot note is appended to the prompt. The model's later capture_screen
// call is then refused as already requested, so captures stays at one.
TEST(ToolLoop, TakesAFirstScreenshotForAScreenQuestion)
{
    ScriptedTurn turn;
    turn.input.messages = {{"user", "What is on my screen?"}};
    turn.input.screen_question = true;
    turn.answers = {calls_answer(json::array({call("s", "capture_screen", "{}")})), text_answer("A terminal.")};
    ASSERT_TRUE(turn.run());
    EXPECT_EQ(turn.captures, 1);
    EXPECT_EQ(turn.requests[0]["images"], json::array({kImage}));
    json first = turn.transcript(0);
    EXPECT_EQ(first[1]["content"], std::string("What is on my screen?") + std::string(kScreenshotAttachedNote));
    EXPECT_FALSE(first[0]["content"].get<std::string>().ends_with(kNoImageNote));
    EXPECT_EQ(turn.transcript(1)[3]["content"], mirel::toCompactJson(json{{"error", text::kScreenshotAlreadyRequested}}));
}

// A failed first capture is described inside the prompt instead. The system text keeps the
// no-image note, and no image is sent.
TEST(ToolLoop, TellsTheModelWhenTheFirstScreenshotFailed)
{
    ScriptedTurn turn;
    turn.input.messages = {{"user", "look at my screen"}};
    turn.input.screen_question = true;
    turn.capture = tl::make_unexpected(std::string("Screen access is disabled or Mirel cannot connect to the X display."));
    turn.answers = {text_answer("I cannot see it.")};
    ASSERT_TRUE(turn.run());
    json first = turn.transcript(0);
    EXPECT_EQ(first[1]["content"],
        "look at my screen\nScreen capture failed: Screen access is disabled or Mirel cannot connect to the X "
        "display.. Explain this failure; do not claim you can see the screen.");
    EXPECT_TRUE(first[0]["content"].get<std::string>().ends_with(kNoImageNote));
    EXPECT_EQ(turn.requests[0]["images"], json::array());
}

// The cases follow the order of the refusals: not offered, arguments given, four images already
// attached. None of them reaches the capture peer. Only the last case captures, and its image goes
// with the second request.
TEST(ToolLoop, ChecksCaptureCallsBeforeCapturing)
{
    struct Case {
        const char* name;
        ToolDefinitions tools;
        std::vector<std::string> attached;
        std::string arguments;
        std::string_view error; // empty: captured
    };
    std::vector<std::string> four(4, std::string(kImage));
    std::vector<Case> cases{
        {"not offered", {calculate_definition()}, {}, "{}", text::kScreenNotAvailable},
        {"with arguments", {capture_screen_definition()}, {}, R"({"display":2})", text::kCaptureTakesNoArguments},
        {"four images already", {capture_screen_definition()}, four, "{}", text::kFourImagesAlready},
        {"captured", {capture_screen_definition()}, {}, "{}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTurn turn;
        turn.input.tools = c.tools;
        turn.session_images = c.attached;
        turn.answers = {calls_answer(json::array({call("s", "capture_screen", c.arguments)})), text_answer("ok")};
        ASSERT_TRUE(turn.run());
        json result = json::parse(turn.transcript(1)[3]["content"].get<std::string>());
        if (c.error.empty()) {
            EXPECT_EQ(result["status"], "captured");
            EXPECT_EQ(turn.requests[1]["images"], json::array({kImage}));
            EXPECT_EQ(turn.captures, 1);
        } else {
            EXPECT_EQ(result, json({{"error", c.error}}));
            EXPECT_EQ(turn.captures, 0);
        }
    }
}

// The first capture fails, yet it still counts as this turn's screenshot: the second call is
// refused and the capture peer runs once.
TEST(ToolLoop, AsksForOneScreenshotPerTurnEvenAfterAFailure)
{
    ScriptedTurn turn;
    turn.capture = tl::make_unexpected(std::string("Another screenshot is in progress."));
    turn.answers = {calls_answer(json::array({call("a", "capture_screen", "{}")})),
        calls_answer(json::array({call("b", "capture_screen", "{}")})), text_answer("ok")};
    ASSERT_TRUE(turn.run());
    json transcript = turn.transcript(2);
    EXPECT_EQ(transcript[3]["content"], R"({"error":"Another screenshot is in progress."})");
    EXPECT_EQ(transcript[5]["content"], mirel::toCompactJson(json{{"error", text::kScreenshotAlreadyRequested}}));
    EXPECT_EQ(turn.captures, 1);
}

} // namespace
} // namespace mirel_desktop_lib::agent_tools
