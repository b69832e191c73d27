// Mirel as a user meets it, on a private X server: mirel-desktop hosts its
// controller page and starts the real widget program; a double tap of the
// right Super key opens the panel, a typed question goes to the local model
// through mirel-llama (with the fake inference server beside it), and the
// answer shows in the tab. Ending the desktop program ends every program.

#include <csignal>
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/desk_programs.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/shell_command.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;

class MainRoad : public ::testing::Test {
protected:
    // What the inference server answers, and what else the programs get.
    virtual json chatScript() const
    {
        // A tool round, then the answer.
        return json::array({
            {{"body", testing::completion(testing::toolCalls(json::array({testing::calculateCall("call-1", "2+2")})), std::nullopt)}},
            {{"body", testing::completion({{"role", "assistant"}, {"content", "4"}}, std::nullopt)}},
        });
    }
    virtual std::vector<std::pair<std::string, std::string>> extraEnvironment() const { return {}; }

    void SetUp() override
    {
        xvfb_ = testing::XvfbServer::start({{1280, 800}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(xvfb_->display());
        ASSERT_TRUE(desk_->ok());

        auto installation = testing::installOmni(home_.path(), resources_.path(), home_ / "bin", chatScript(),
            serverLog_.path());
        auto extra = extraEnvironment();
        installation.insert(installation.end(), extra.begin(), extra.end());
        // The real widget program behind a pass-through that keeps a copy of
        // every line the desktop sends it.
        testing::wrapWidget(resources_.path(), widgetInput_.path());
        ASSERT_NO_FATAL_FAILURE(
            testing::startDesktop(desktop_, xvfb_->display(), home_.path(), resources_.path(), installation));
    }

    void TearDown() override
    {
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGKILL);
    }

    // The first line the desktop sent the widget that `wanted` accepts.
    template <typename Wanted>
    std::optional<json> widgetReceived(Wanted wanted, std::chrono::milliseconds limit)
    {
        auto found = widgetInput_.find(wanted, limit);
        return found ? std::optional<json>(std::move(found->second)) : std::nullopt;
    }

    // Mirel's processes started for this test: they inherit its data folder.
    // (Others may too, such as a session bus the engine's libraries launch.)
    std::vector<std::string> ourProcesses() const
    {
        std::vector<std::string> found;
        for (pid_t pid : testing::processesWithEnvironment("XDG_DATA_HOME=" + (home_ / "data").string())) {
            std::string name = testing::processName(pid);
            if (name.starts_with("mirel-") || name == "llama-server")
                found.push_back(name);
        }
        return found;
    }

    void expectEverythingEnds(bool quit)
    {
        auto status = desktop_->waitExit(60s);
        ASSERT_TRUE(status) << "mirel-desktop did not end";
        if (quit) {
            EXPECT_TRUE(status->exitedWith(0));
        }
        EXPECT_TRUE(waitFor([&] { return ourProcesses().empty(); }, 60s))
            << "still running: " << json(ourProcesses()).dump();
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<testing::X11Desk> desk_;
    TempDir home_;
    ResourceDir resources_;
    testing::LineFile widgetInput_{home_ / "widget-input.jsonl"};
    llama::testing::FakeServerLog serverLog_{home_ / "server-log.jsonl"};
    std::optional<ChildHarness> desktop_;
};

TEST_F(MainRoad, AQuestionTypedInTheWidgetIsAnsweredByTheLocalModel)
{
    // The page tells the widget once the local model is ready.
    auto ready = widgetReceived(
        [](const json& line) {
            return line.value("type", "") == "config" && line.dump().find("\"available\":true") != std::string::npos;
        },
        90s);
    ASSERT_TRUE(ready) << "the widget never learnt of an available model";

    // The panel starts hidden and opens on the double tap.
    EXPECT_FALSE(desk_->panelHasFocus());
    ASSERT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the panel did not open";

    desk_->typeText("What is 2+2?");
    desk_->type(XK_Return);
    auto reply = widgetReceived([](const json& line) { return line.value("type", "") == "reply"; }, 60s);
    ASSERT_TRUE(reply) << "no reply reached the widget";
    EXPECT_EQ((*reply)["text"], "4");
    EXPECT_EQ((*reply)["failed"], false);

    // The model ran the calculator on the question, then answered.
    auto chats = serverLog_.requests("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 2u);
    const json& tool = chats[1]["body"]["messages"].back();
    EXPECT_EQ(tool["role"], "tool");
    EXPECT_NE(tool["content"].get<std::string>().find("\"result\":4"), std::string::npos) << tool.dump();

    // The answer on screen, kept for a look.
    std::this_thread::sleep_for(600ms);
    auto shots = testing::buildDirectory() / "main-road";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(desk_->saveScreenshot(shots / "answered.png"));

    // Control+Q in the open widget ends every program.
    desk_->type(XK_q, desk_->code(XK_Control_L));
    expectEverythingEnds(true);
}

// What start.sh prints for a virtual display, run as printed.
TEST_F(MainRoad, TheCommandPrintedForAVirtualDisplayOpensTheWidget)
{
    ChildHarness help({"/bin/bash",
        {(testing::sourceDirectory() / "scripts/virtual-display-help.sh").string(), xvfb_->display()}, {}, {}, false});
    std::string text;
    std::string command;
    while (auto line = help.readLine()) {
        text += *line + "\n";
        if (line->find("xdotool") != std::string::npos)
            command = *line;
    }
    auto helped = help.waitExit();
    ASSERT_TRUE(helped && helped->exitedWith(0));
    // Wrapped in the text: the sentence may break across lines.
    std::string flowing = text;
    std::replace(flowing.begin(), flowing.end(), '\n', ' ');
    EXPECT_NE(flowing.find("The widget opens once a chat model is installed"), std::string::npos) << text;
    ASSERT_NE(command.find("DISPLAY=" + xvfb_->display() + " xdotool"), std::string::npos) << text;

    ASSERT_TRUE(widgetReceived(
        [](const json& line) {
            return line.value("type", "") == "config" && line.dump().find("\"available\":true") != std::string::npos;
        },
        90s));
    EXPECT_FALSE(desk_->panelHasFocus());
    // The widget may still be starting its key watch: the line runs again
    // until the panel opens.
    ASSERT_TRUE(waitFor(
        [&] {
            EXPECT_TRUE(testing::runShell(command));
            return waitFor([&] { return desk_->panelHasFocus(); }, 1s);
        },
        60s))
        << "the panel did not open on: " << command;
}

TEST_F(MainRoad, EndingTheDesktopProgramEndsEveryProgram)
{
    ASSERT_TRUE(widgetReceived([](const json& line) { return line.value("type", "") == "config"; }, 90s));
    ASSERT_FALSE(ourProcesses().empty());
    desktop_->kill(SIGTERM);
    expectEverythingEnds(false);
}

// An inference server that stops answering while the widget waits for its
// answer (stopped by a signal).
class MainRoadStalled : public MainRoad {
protected:
    json chatScript() const override { return json::array({{{"hold", true}}}); }
    // The server's health asked every 100 ms, and 2 s of silence to end it.
    std::vector<std::pair<std::string, std::string>> extraEnvironment() const override
    {
        return {{"MIREL_TEST_SERVER_WATCH", "100,2000"}};
    }
};

// The widget shows Mirel's sentence within seconds instead of "Thinking…"
// for minutes, and the next question typed is answered by a fresh server.
TEST_F(MainRoadStalled, AServerThatStopsAnsweringEndsThinkingInASentenceAndTheNextQuestionIsAnswered)
{
    ASSERT_TRUE(widgetReceived(
        [](const json& line) {
            return line.value("type", "") == "config" && line.dump().find("\"available\":true") != std::string::npos;
        },
        90s));
    ASSERT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the panel did not open";
    desk_->typeText("Hello?");
    desk_->type(XK_Return);
    ASSERT_TRUE(waitFor([&] { return !serverLog_.requests("/v1/chat/completions").empty(); }, 60s));
    const pid_t hung = serverLog_.events("start").at(0)["pid"].get<pid_t>();
    // Each server reads its script when it starts: the next one answers.
    ASSERT_TRUE(writeFileAtomically(home_ / "script.json",
        json({{"chat", {{{"body", testing::completion({{"role", "assistant"}, {"content", "Hello again."}}, std::nullopt)}}}}})
            .dump()));
    ASSERT_EQ(::kill(hung, SIGSTOP), 0);

    auto replies = [](const json& line) { return line.value("type", "") == "reply"; };
    auto failed = widgetInput_.find(replies, 30s);
    ASSERT_TRUE(failed) << "the widget got no reply within 30 s of the server's stop";
    EXPECT_EQ(failed->second["text"], "The local inference engine stopped responding. Please retry.");
    EXPECT_EQ(failed->second["failed"], true);
    // The sentence on screen in place of "Thinking…", kept for a look.
    std::this_thread::sleep_for(600ms);
    auto shots = testing::buildDirectory() / "main-road";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(desk_->saveScreenshot(shots / "server-stopped.png"));

    desk_->typeText("Hello?");
    desk_->type(XK_Return);
    auto again = widgetInput_.find(replies, 60s, failed->first + 1);
    ASSERT_TRUE(again) << "no second reply reached the widget";
    EXPECT_EQ(again->second["text"], "Hello again.");
    EXPECT_EQ(again->second["failed"], false);
    EXPECT_EQ(serverLog_.events("start").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(hung))) << "the stopped server is still there";
    desk_->type(XK_q, desk_->code(XK_Control_L));
    expectEverythingEnds(true);
}

} // namespace
} // namespace mirel
