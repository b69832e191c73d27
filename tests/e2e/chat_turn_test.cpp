// A chat turn through the whole desktop program: the page bridge on its
// standard streams, the real mirel-llama with the omni model installed, the
// fake llama-server answering round by round, and the fake widget program.

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::TempDir;

using testing::calculateCall;
using testing::completion;
using testing::kOmni;
using testing::toolCalls;

constexpr const char* kEngineStopped = "The local inference engine stopped unexpectedly. Please retry.";

class ChatTurn : public testing::DesktopBridge {
protected:
    ChatTurn() : server_log_(home_ / "server-log.jsonl") {}

    // An installation with the fake inference server beside the programs,
    // the omni model installed and the widget playing along.
    struct Options {
        std::string notchScript = "await config\n";
        bool screenEnabled = false;
        std::vector<std::pair<std::string, std::string>> environment;
    };

    void start(const json& chat_script) { start(chat_script, Options{}); }
    void start(const json& chat_script, const Options& options)
    {
        auto bin = home_ / "bin";
        script(options.notchScript);
        auto environment = testing::installOmni(home_.path(), resources_.path(), bin, chat_script, server_log_.path());
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        program_ = bin / "mirel-desktop";
        DesktopBridge::start(environment);
        // The page's configuration starts the widget and sets the switches.
        EXPECT_EQ(send(1, {{"type", "config"}, {"globalAccess", {{"screenEnabled", options.screenEnabled}}}}),
            json({{"id", 1}, {"resolve", nullptr}}));
    }

    std::vector<json> events(const std::string& name) const
    {
        std::vector<json> found;
        for (const json& line : pending_)
            if (line.value("event", "") == name)
                found.push_back(line["payload"]);
        return found;
    }

    static json chatArguments(const std::string& prompt)
    {
        return {{"model", kOmni}, {"messages", {{{"role", "user"}, {"content", prompt}}}},
            {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}};
    }
    json chat(int id, const std::string& prompt) { return call(id, "chat", chatArguments(prompt)); }

    // Sends a call without waiting for its answer.
    void post(int id, const std::string& command, const json& args)
    {
        EXPECT_TRUE(desktop_->writeJson({{"id", id}, {"invoke", command}, {"args", args}}));
    }

    // Waits until the fake server has received `count` chat requests: the
    // log line is written when a request arrives.
    bool serverReceivedChats(std::size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (server_log_.requests("/v1/chat/completions").size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The model service that started the `n`-th inference server (its parent).
    pid_t serviceOfServer(std::size_t n) const
    {
        auto starts = server_log_.events("start");
        return n < starts.size() ? starts[n]["ppid"].get<pid_t>() : -1;
    }
    // Starts the desktop with `hook` set and sends a chat (id 2) that the
    // first server holds; returns once the server has it. The next server
    // answers "Hello again.".
    void holdAChat(std::pair<std::string, std::string> hook)
    {
        Options options;
        options.environment = {std::move(hook)};
        start(json::array({{{"hold", true}}}), options);
        post(2, "chat", chatArguments("Hello?"));
        ASSERT_TRUE(serverReceivedChats(1));
        ASSERT_NO_FATAL_FAILURE(scriptTheNextServer("Hello again."));
    }

    // Lets a stopped process go at the end of a test, whatever the test
    // found: a stopped service outlives everything else, and its output,
    // the test's, keeps the test runner waiting.
    struct ResumedAtTheEnd {
        pid_t pid;
        ~ResumedAtTheEnd() { ::kill(pid, SIGCONT); }
    };

    // Each server reads its script when it starts: the next one answers `text`.
    void scriptTheNextServer(const std::string& text)
    {
        ASSERT_TRUE(writeFileAtomically(home_ / "script.json",
            json({{"chat", {{{"body", completion({{"role", "assistant"}, {"content", text}}, std::nullopt)}}}}}).dump()));
    }

    static json summary(const std::string& conversation)
    {
        return {{"model", kOmni}, {"conversationId", conversation}, {"source", "notes"}, {"budget", 320}};
    }

    llama::testing::FakeServerLog server_log_;
};

TEST_F(ChatTurn, CalculatesAndAnswersWithTheSecondText)
{
    start(json::array({
        {{"body", completion(toolCalls(json::array({calculateCall("call-1", "12.5 * 3200")})), 812)}},
        {{"body", completion({{"role", "assistant"}, {"content", "12.5 × 3200 = 40,000."}}, 851)}},
    }));
    json answer = chat(2, "What is 12.5 * 3200?");
    EXPECT_EQ(answer, json({{"id", 2}, {"resolve", "12.5 × 3200 = 40,000."}}));

    auto bodies = server_log_.requests("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 2u);
    const json& messages = bodies[1]["body"]["messages"];
    ASSERT_TRUE(messages.is_array() && !messages.empty());
    const json& tool = messages.back();
    EXPECT_EQ(tool["role"], "tool");
    EXPECT_EQ(tool["tool_call_id"], "call-1");
    EXPECT_EQ(tool["content"], R"({"result":40000.0})");
    EXPECT_EQ(bodies[0]["body"]["messages"][0]["role"], "system");

    auto usage = events("context-usage");
    ASSERT_EQ(usage.size(), 2u);
    EXPECT_EQ(usage[0]["conversationId"], "tab-1");
    EXPECT_EQ(usage[0]["model"], kOmni);
    EXPECT_EQ(usage[0]["tokens"], 812);
    EXPECT_EQ(usage[1]["tokens"], 851);
    EXPECT_GT(usage[1]["limit"].get<long>(), 0);
}

TEST_F(ChatTurn, EndsTheTurnWithTheLoopsAndTheGuardsSentences)
{
    std::string line(48, 'x');
    json nine = json::array();
    for (int i = 0; i < 9; ++i)
        nine.push_back(calculateCall("c" + std::to_string(i), "1+1"));
    start(json::array({
        {{"body", completion(toolCalls(nine), std::nullopt)}},
        {{"body", completion({{"role", "assistant"}, {"content", line + "\n" + line + "\n\n" + line + "\n" + line}},
                      std::nullopt)}},
    }));
    EXPECT_EQ(chat(2, "Add it up"), json({{"id", 2}, {"reject", "Too many local tool calls."}}));
    EXPECT_EQ(chat(3, "Say it"),
        json({{"id", 3}, {"reject", "Mirel got stuck repeating its answer. Please try your question again."}}));
    // No answer reported its usage.
    EXPECT_TRUE(events("context-usage").empty());
}

TEST_F(ChatTurn, TakesTheAgentsScreenshotOfTheDisplayTheWidgetNames)
{
    // Screen access is granted when a display opens: a private X server.
    auto xvfb = testing::XvfbServer::start({{320, 200}});
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not available";
    Options options;
    options.screenEnabled = true;
    // The widget hides itself and answers that the pointer is on display 2.
    options.notchScript = "await config\nanswer 1 screen-tool-hide {\"type\":\"screen-tool-ready\",\"display\":2}\n";
    options.environment = {{"DISPLAY", xvfb->display()},
        {"MIREL_TEST_SCREEN_CAPTURE_PROGRAM", (testing::buildDirectory() / "tests/fakes/fake-screencapture").string()},
        {"FAKE_SCREENCAPTURE_LOG", (home_ / "capture-log").string()}};
    json captureCall = {{"id", "shot-1"}, {"type", "function"},
        {"function", {{"name", "capture_screen"}, {"arguments", "{}"}}}};
    start(json::array({
        {{"body", completion(toolCalls(json::array({captureCall})), std::nullopt)}},
        {{"body", completion({{"role", "assistant"}, {"content", "A terminal window."}}, std::nullopt)}},
    }), options);

    EXPECT_EQ(chat(2, "What app is open?"), json({{"id", 2}, {"resolve", "A terminal window."}}));

    // The capture program ran once, for display 2.
    auto captures = readWholeFile(home_ / "capture-log").value_or("");
    EXPECT_TRUE(captures.starts_with("-x -t png -D 2 ")) << captures;
    EXPECT_EQ(std::count(captures.begin(), captures.end(), '\n'), 1);
    // The widget was asked to hide, then to show itself again.
    auto notch = readWholeFile(home_ / "notch.log").value_or("");
    auto hide = notch.find("\"type\":\"screen-tool-hide\"");
    auto show = notch.find("\"type\":\"screen-tool-show\"");
    ASSERT_NE(hide, std::string::npos);
    ASSERT_NE(show, std::string::npos);
    EXPECT_LT(hide, show);
    // The second round carries the screenshot and the tool's captured result.
    auto bodies = server_log_.requests("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 2u);
    const json& messages = bodies[1]["body"]["messages"];
    EXPECT_EQ(messages.back()["role"], "tool");
    EXPECT_NE(messages.back()["content"].get<std::string>().find("\"status\":\"captured\""), std::string::npos);
    EXPECT_NE(bodies[1]["body"].dump().find("data:image/png;base64,"), std::string::npos);
}

TEST_F(ChatTurn, CancelsASummaryStalledInTheInferenceServer)
{
    start(json::array({{{"hold", true}}}));

    post(2, "summarize_conversation", summary("tab-1"));
    ASSERT_TRUE(serverReceivedChats(1));
    // Both cancels answer at once; the stalled request ends with the cancel sentence.
    EXPECT_EQ(call(3, "close_conversation", {{"conversationId", "other-tab"}}), json({{"id", 3}, {"resolve", nullptr}}));
    EXPECT_EQ(call(4, "cancel_model_operation", json::object()), json({{"id", 4}, {"resolve", nullptr}}));
    EXPECT_EQ(answer(2),
        json({{"id", 2}, {"reject", "Canceled. Completed model files are kept so you can retry."}}));

    // A new service (and server) answers the next request; closing its
    // conversation cancels it the same way, and the conversation stays closed.
    post(5, "summarize_conversation", summary("tab-2"));
    ASSERT_TRUE(serverReceivedChats(2));
    EXPECT_EQ(call(6, "close_conversation", {{"conversationId", "tab-2"}}), json({{"id", 6}, {"resolve", nullptr}}));
    EXPECT_EQ(answer(5),
        json({{"id", 5}, {"reject", "Canceled. Completed model files are kept so you can retry."}}));
    EXPECT_EQ(call(7, "summarize_conversation", summary("tab-2")), json({{"id", 7}, {"reject", "Conversation closed."}}));
    // Each server reads its script when it starts: the next one answers.
    ASSERT_NO_FATAL_FAILURE(scriptTheNextServer("Notes."));
    EXPECT_EQ(call(8, "summarize_conversation", summary("tab-3")), json({{"id", 8}, {"resolve", "Notes."}}));
    // Each cancelled request took its service down: three server starts in all.
    EXPECT_EQ(server_log_.events("start").size(), 3u);
}

// The inference server killed while it works on an answer: the turn ends
// in the engine's sentence, never in the transfer library's words, and the
// next question is answered by a fresh server.
TEST_F(ChatTurn, EndsInTheEnginesSentenceWhenTheInferenceServerIsKilledMidReply)
{
    start(json::array({{{"hold", true}}}));
    post(2, "chat", chatArguments("Hello?"));
    ASSERT_TRUE(serverReceivedChats(1));
    ASSERT_EQ(::kill(server_log_.events("start").at(0)["pid"].get<pid_t>(), SIGKILL), 0);
    EXPECT_EQ(answer(2), json({{"id", 2}, {"reject", kEngineStopped}}));

    ASSERT_NO_FATAL_FAILURE(scriptTheNextServer("Hello again."));
    EXPECT_EQ(chat(3, "Hello?"), json({{"id", 3}, {"resolve", "Hello again."}}));
    EXPECT_EQ(server_log_.events("start").size(), 2u);
}

// The inference server stops answering while it works on an answer (a
// process stopped by a signal): the turn ends within seconds in a sentence
// of Mirel's, the model client is free again, and the next question is
// answered by a fresh server rather than refused as busy.
TEST_F(ChatTurn, EndsInASentenceWithinSecondsWhenTheInferenceServerStopsAnswering)
{
    // The server's health asked every 100 ms, and 2 s of silence to end it.
    ASSERT_NO_FATAL_FAILURE(holdAChat({"MIREL_TEST_SERVER_WATCH", "100,2000"}));
    const pid_t hung = server_log_.events("start").at(0)["pid"].get<pid_t>();
    ASSERT_EQ(::kill(hung, SIGSTOP), 0);
    // The sentence is the watch's: nothing else ends a turn with it, and
    // without the watch the turn would wait on the stopped server.
    EXPECT_EQ(answer(2),
        json({{"id", 2}, {"reject", "The local inference engine stopped responding. Please retry."}}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(hung))) << "the stopped server is still there";

    EXPECT_EQ(chat(3, "Hello?"), json({{"id", 3}, {"resolve", "Hello again."}}));
    EXPECT_EQ(server_log_.events("start").size(), 2u);
}

// The model service stopped (kill -STOP) while a chat waits on it: other
// requests meanwhile are refused at once as busy, the turn ends in the
// engine's sentence once the service has stayed stopped through the
// desktop's watch, the service is ended and reaped first, and the next
// question is answered by a fresh service.
TEST_F(ChatTurn, EndsInTheEnginesSentenceWhenTheModelServiceIsStoppedMidReply)
{
    // The service looked at every 50 ms, and ended after 2 s stopped.
    ASSERT_NO_FATAL_FAILURE(holdAChat({"MIREL_TEST_SERVICE_WATCH", "50,2000"}));
    const pid_t service = serviceOfServer(0);
    ASSERT_EQ(testing::processName(service), "mirel-llama");
    ResumedAtTheEnd resumed{service};
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    EXPECT_EQ(call(3, "runtime_status", json::object()),
        json({{"id", 3}, {"reject", "The local model is busy. Wait for the current task or cancel it."}}));
    EXPECT_EQ(answer(2), json({{"id", 2}, {"reject", kEngineStopped}}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(service))) << "the stopped service is still there";

    EXPECT_EQ(chat(4, "Hello?"), json({{"id", 4}, {"resolve", "Hello again."}}));
    ASSERT_EQ(server_log_.events("start").size(), 2u);
    EXPECT_NE(serviceOfServer(1), service);
}

// A service stopped while no request runs holds the next one, a status
// request as much as a chat: it is answered in the engine's sentence, and
// the request after it gets a fresh service.
TEST_F(ChatTurn, AStatusRequestToAStoppedModelServiceIsAnsweredAndTheNextGetsAFreshOne)
{
    Options options;
    options.environment = {{"MIREL_TEST_SERVICE_WATCH", "50,2000"}};
    start(json::array({{{"body", completion({{"role", "assistant"}, {"content", "Hi."}}, std::nullopt)}}}), options);
    EXPECT_EQ(chat(2, "Hello?"), json({{"id", 2}, {"resolve", "Hi."}}));
    const pid_t service = serviceOfServer(0);
    ASSERT_EQ(testing::processName(service), "mirel-llama");
    ResumedAtTheEnd resumed{service};
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    EXPECT_EQ(call(3, "runtime_status", json::object()), json({{"id", 3}, {"reject", kEngineStopped}}));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(service))) << "the stopped service is still there";
    json status = call(4, "runtime_status", json::object());
    EXPECT_EQ(status["resolve"]["models"][0]["id"], testing::kOmni) << status;
}

// A reply that takes many times the watch's silence, with the service
// quiet all the while (it waits on its inference server), is waited for.
TEST_F(ChatTurn, ASlowReplyIsWaitedForHoweverQuietTheServiceIsMeanwhile)
{
    Options options;
    options.environment = {{"MIREL_TEST_SERVICE_WATCH", "20,200"}};
    start(json::array({{{"delayMs", 3000},
              {"body", completion({{"role", "assistant"}, {"content", "Slowly."}}, std::nullopt)}}}),
        options);
    EXPECT_EQ(chat(2, "Hello?"), json({{"id", 2}, {"resolve", "Slowly."}}));
    EXPECT_EQ(server_log_.events("start").size(), 1u);
    EXPECT_EQ(testing::processName(serviceOfServer(0)), "mirel-llama");
}

} // namespace
} // namespace mirel
