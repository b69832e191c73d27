// The whole program as the user starts it: the controller page in the web
// engine (offscreen; without its sandbox when run as root), the real
// mirel-llama with the omni model installed and the fake llama-server, and
// the fake widget sending prompts and menu actions as the real one does.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <signal.h>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/desktop_bridge.h"
#include "tests/support/loopback.h"
#include "tests/support/occurrences.h"
#include "tests/support/omni_installation.h"
#include "tests/support/page_devtools.h"
#include "tests/support/process_tree.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::calculateCall;
using testing::completion;
using testing::occurrences;
using testing::toolCalls;

class WebPageChat : public testing::DesktopBridge {
protected:
    WebPageChat() : server_log_(home_ / "server-log.jsonl") { arguments_ = {}; }

    // Runs the program until the widget quits it.
    void runUntilQuit()
    {
        DesktopBridge::start(environment_);
        auto status = desktop_->waitExit(std::chrono::seconds(240));
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_TRUE(status->exitedWith(0));
    }

    // What each widget start read from the program, by process id in start
    // order, parsed where a line is JSON.
    std::vector<std::vector<json>> widgetReads() const
    {
        std::vector<std::vector<json>> starts;
        std::map<std::string, std::size_t> byPid;
        std::ifstream in(home_ / "notch.log");
        for (std::string line; std::getline(in, line);) {
            auto space = line.find(' ');
            auto pid = line.substr(0, space);
            if (!byPid.contains(pid)) {
                byPid[pid] = starts.size();
                starts.emplace_back();
            }
            auto parsed = json::parse(line.substr(space + 1), nullptr, false);
            if (!parsed.is_discarded())
                starts[byPid[pid]].push_back(parsed);
        }
        return starts;
    }

    static std::optional<json> first(const std::vector<json>& lines, const std::string& type, const char* id = nullptr)
    {
        for (const auto& line : lines)
            if (line.value("type", "") == type && (!id || line.value("id", "") == id))
                return line;
        return std::nullopt;
    }

    void expectThePageReplacedMidTurn(
        const std::function<void(pid_t renderer)>& act, const std::string& told, const std::string& untold);

    llama::testing::FakeServerLog server_log_;
    std::vector<std::pair<std::string, std::string>> environment_;
    int devtools_ = testing::freeLoopbackPort().value_or(0);
};

TEST_F(WebPageChat, AnswersPromptsAndMenuActionsAndKeepsTheAccessSwitchesAcrossARestart)
{
    // The first widget asks two questions and two menu actions, each after
    // the answer to the one before, then quits; the widget of the second
    // run quits on its first configuration.
    script(R"(@1 await "available":true
@1 send {"type":"prompt","id":"P1","text":"What is 2+2?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P1"
@1 send {"type":"prompt","id":"P2","text":"And 3+3?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P2"
@1 send {"type":"menu-action","id":"M1","operation":"nonsense","value":null}
@1 await "id":"M1"
@1 send {"type":"menu-action","id":"M2","operation":"permission-toggle","value":{"key":"screenEnabled","enabled":false}}
@1 await "id":"M2"
@1 send {"type":"quit"}
@2 await "type":"config"
@2 send {"type":"quit"}
)");
    environment_ = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
        json::array({
            {{"body", completion(toolCalls(json::array({calculateCall("call-1", "2+2")})), 400)}},
            {{"body", completion({{"role", "assistant"}, {"content", "4"}}, 420)}},
            {{"body", completion({{"role", "assistant"}, {"content", "6"}}, 460)}},
        }),
        server_log_.path());
    environment_.emplace_back("FAKE_NOTCH_ECHO", "0");
    program_ = home_ / "bin/mirel-desktop";

    runUntilQuit();
    auto reads = widgetReads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(first(reads[0], "reply", "P1"),
        json({{"failed", false}, {"id", "P1"}, {"media", json::array()}, {"tabId", "T1"}, {"text", "4"},
            {"type", "reply"}}));
    EXPECT_EQ(first(reads[0], "reply", "P2").value_or(json())["text"], "6");
    EXPECT_EQ(first(reads[0], "menu-result", "M1"),
        json({{"data", nullptr}, {"error", "Unknown menu action."}, {"id", "M1"}, {"type", "menu-result"}}));
    EXPECT_EQ(first(reads[0], "menu-result", "M2"), json({{"data", nullptr}, {"id", "M2"}, {"type", "menu-result"}}));
    // The calculation went through the tool round.
    auto bodies = server_log_.requests("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[1]["body"]["messages"].back()["role"], "tool");

    // The page's web storage kept the switch: the first configuration of the
    // next run carries it.
    runUntilQuit();
    reads = widgetReads();
    ASSERT_EQ(reads.size(), 2u);
    auto config = first(reads[1], "config");
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["globalAccess"]["screenEnabled"], false);
}

// The model server answers the first question each of its runs gets, and
// holds every later one: the second question waits for good while `act`
// ends the page's renderer or makes the page fall silent. A silent page is
// found by the program's watch, which asks the page every 250 ms and takes
// 3 s of silence for a hang (MIREL_TEST_PAGE_WATCH), and kills its
// renderer. Either way the page loads again, standard error says `told`
// once and never `untold`, the prompt gets the interrupted reply and the
// model request it waited on is cancelled (the model service with its
// server ends), and the widget sends the next prompt once the reloaded page
// says the model is available again, which the new page answers, through a
// new server.
void WebPageChat::expectThePageReplacedMidTurn(
    const std::function<void(pid_t renderer)>& act, const std::string& told, const std::string& untold)
{
    script(R"(@1 await "available":true
@1 send {"type":"prompt","id":"P0","text":"What is 1+1?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P0"
@1 send {"type":"prompt","id":"P1","text":"What is 2+2?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P1"
@1 await-next "available":true
@1 send {"type":"prompt","id":"P2","text":"And 3+3?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P2"
@1 send {"type":"quit"}
)");
    environment_ = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
        json::array({
            {{"body", completion({{"role", "assistant"}, {"content", "A first answer."}}, 400)}},
            {{"hold", true}},
        }),
        server_log_.path());
    environment_.emplace_back("FAKE_NOTCH_ECHO", "0");
    environment_.emplace_back("MIREL_TEST_PAGE_WATCH", "250,3000");
    environment_.emplace_back("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + std::to_string(devtools_));
    program_ = home_ / "bin/mirel-desktop";
    desktop_.emplace(testing::ChildHarness::Options{program_, arguments_, environment(environment_), {}, true});
    ASSERT_TRUE(desktop_->started()) << desktop_->startError();

    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (server_log_.requests("/v1/chat/completions").size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the second turn never reached the model";
        desktop_->standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto renderer = testing::webRendererOf(desktop_->pid());
    ASSERT_TRUE(renderer) << "no render process below the program";
    // A renderer left stopped would outlive the test.
    struct EndRenderer {
        pid_t pid;
        ~EndRenderer() { ::kill(pid, SIGKILL); }
    } endRenderer{*renderer};
    act(*renderer);
    if (HasFatalFailure())
        return;

    std::optional<ExitStatus> status;
    while (!(status = desktop_->waitExit(std::chrono::milliseconds(100))) && std::chrono::steady_clock::now() < giveUp)
        desktop_->standardError();
    ASSERT_TRUE(status) << "the program did not end: " << desktop_->standardError();
    EXPECT_TRUE(status->exitedWith(0));
    auto reads = widgetReads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(first(reads[0], "reply", "P1"),
        json({{"failed", true}, {"id", "P1"}, {"media", json::array()}, {"tabId", "T1"},
            {"text", "The reply was interrupted. Send the prompt again."}, {"type", "reply"}}));
    EXPECT_EQ(first(reads[0], "reply", "P2"),
        json({{"failed", false}, {"id", "P2"}, {"media", json::array()}, {"tabId", "T1"},
            {"text", "A first answer."}, {"type", "reply"}}));
    EXPECT_EQ(server_log_.events("start").size(), 2u) << "the held question kept its server";
    EXPECT_FALSE(testing::isRunning(*renderer)) << "the renderer was left behind";
    auto errors = logged();
    EXPECT_EQ(occurrences(errors, told), 1u) << errors;
    EXPECT_EQ(occurrences(errors, untold), 0u) << errors;
}

const std::string kPageEnded = "The controller page ended unexpectedly; loading it again.\n";
const std::string kPageSilent = "The controller page stopped answering; loading it again.\n";

TEST_F(WebPageChat, APageCrashInTheMiddleOfATurnFailsItsPromptAndTheReloadedPageAnswersTheNext)
{
    expectThePageReplacedMidTurn([](pid_t renderer) { ASSERT_EQ(::kill(renderer, SIGKILL), 0); }, kPageEnded, kPageSilent);
}

TEST_F(WebPageChat, APageWhoseRendererIsStoppedInTheMiddleOfATurnIsReplacedAndItsPromptFailed)
{
    expectThePageReplacedMidTurn(
        [](pid_t renderer) { ASSERT_EQ(::kill(renderer, SIGSTOP), 0); }, kPageSilent, kPageEnded);
}

// The real controller page made to loop for good, through the engine's
// remote debugging: no hook in the page.
TEST_F(WebPageChat, APageWhoseScriptLoopsInTheMiddleOfATurnIsReplacedAndItsPromptFailed)
{
    expectThePageReplacedMidTurn(
        [this](pid_t) {
            ASSERT_TRUE(testing::evaluateInPage(devtools_, "for (;;) {}", std::chrono::seconds(60)))
                << "the page could not be reached through the engine's remote debugging";
        },
        kPageSilent, kPageEnded);
}

// A model that takes many times the watch's silence to answer is not a
// page that stopped answering: the page awaits the reply with its event
// loop free, and the prompt gets the model's answer.
TEST_F(WebPageChat, ASlowReplyIsNotTakenForAPageThatStoppedAnswering)
{
    script(R"(@1 await "available":true
@1 send {"type":"prompt","id":"P1","text":"What is 2+2?","tabId":"T1","agentId":"everyday"}
@1 await "id":"P1"
@1 send {"type":"quit"}
)");
    environment_ = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
        json::array({
            {{"delayMs", 8000}, {"body", completion({{"role", "assistant"}, {"content", "4"}}, 400)}},
        }),
        server_log_.path());
    environment_.emplace_back("FAKE_NOTCH_ECHO", "0");
    environment_.emplace_back("MIREL_TEST_PAGE_WATCH", "250,2000");
    program_ = home_ / "bin/mirel-desktop";
    desktop_.emplace(testing::ChildHarness::Options{program_, arguments_, environment(environment_), {}, true});
    ASSERT_TRUE(desktop_->started()) << desktop_->startError();

    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    std::optional<ExitStatus> status;
    while (!(status = desktop_->waitExit(std::chrono::milliseconds(100))) && std::chrono::steady_clock::now() < giveUp)
        desktop_->standardError();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(status->exitedWith(0));
    auto reads = widgetReads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(first(reads[0], "reply", "P1").value_or(json())["text"], "4");
    auto errors = logged();
    EXPECT_EQ(errors.find("The controller page"), std::string::npos) << errors;
}

// Prompts that reach the program while the page is gone, from the moment
// the program has seen its renderer die and through the page's reload (one
// every 40 ms): each gets one reply, the interrupted one or the reloaded
// page's answer, never silence.
TEST_F(WebPageChat, PromptsSentWhileThePageIsGoneAreAnsweredEachOnce)
{
    constexpr int kPrompts = 8;
    auto cue = home_ / "page-gone";
    std::string prompts;
    for (int i = 1; i <= kPrompts; ++i) {
        std::string n = std::to_string(i);
        prompts += R"(@1 send {"type":"prompt","id":"P)" + n + R"(","text":"What is 2+2?","tabId":"T)" + n
            + R"(","agentId":"everyday"})" + "\n@1 pause 40\n";
    }
    std::string awaits;
    for (int i = 1; i <= kPrompts; ++i)
        awaits += R"(@1 await "id":"P)" + std::to_string(i) + "\"\n";
    script("@1 await \"available\":true\n@1 await-file " + cue.string() + "\n" + prompts + awaits
        + "@1 send {\"type\":\"quit\"}\n");
    environment_ = testing::installOmni(home_.path(), resources_.path(), home_ / "bin",
        json::array({
            {{"body", completion({{"role", "assistant"}, {"content", "4"}}, 400)}},
            {{"body", completion({{"role", "assistant"}, {"content", "6"}}, 460)}},
        }),
        server_log_.path());
    environment_.emplace_back("FAKE_NOTCH_ECHO", "0");
    program_ = home_ / "bin/mirel-desktop";
    // Standard error tells when the program has seen the page go.
    desktop_.emplace(testing::ChildHarness::Options{program_, arguments_, environment(environment_), {}, true});
    ASSERT_TRUE(desktop_->started()) << desktop_->startError();

    // The widget has heard the page say the model is available: the page runs.
    auto pageRuns = [&] {
        auto reads = widgetReads();
        return !reads.empty() && std::any_of(reads[0].begin(), reads[0].end(), [](const json& line) {
            return line.value("type", "") == "config" && line.dump().find(R"("available":true)") != std::string::npos;
        });
    };
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::optional<pid_t> renderer;
    while (!(renderer = testing::webRendererOf(desktop_->pid())) || !pageRuns()) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the page never ran";
        desktop_->standardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(*renderer, SIGKILL), 0);
    while (logged().find("The controller page ended unexpectedly") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the program did not see the page go";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ofstream(cue) << "now";

    std::optional<ExitStatus> status;
    while (!(status = desktop_->waitExit(std::chrono::milliseconds(100)))
        && std::chrono::steady_clock::now() < giveUp)
        desktop_->standardError(); // kept flowing while the program runs
    ASSERT_TRUE(status) << "a prompt was never answered";
    EXPECT_TRUE(status->exitedWith(0));
    auto reads = widgetReads();
    ASSERT_EQ(reads.size(), 1u);
    for (int i = 1; i <= kPrompts; ++i) {
        const std::string id = "P" + std::to_string(i);
        SCOPED_TRACE(id);
        int replies = 0;
        for (const auto& line : reads[0])
            replies += line.value("type", "") == "reply" && line.value("id", "") == id;
        EXPECT_EQ(replies, 1);
    }
}

} // namespace
} // namespace mirel
