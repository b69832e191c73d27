// mirel-desktop as the user starts it: no page bridge, the controller page in
// the web engine (offscreen, and on a private X server). The fake widget and
// the fake model service beside a copy of the program see what the page does
// at start.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/desktop_bridge.h"
#include "tests/support/process_tree.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::TempDir;

class ControllerPage : public testing::DesktopBridge {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        std::filesystem::create_directories(resources_ / "runtime");
        std::ofstream(resources_ / "runtime/catalog.json") << "[]";
        std::filesystem::copy_file(testing::buildDirectory() / "bundle/mirel-desktop", bin_ / "mirel-desktop");
        std::filesystem::create_symlink(testing::buildDirectory() / "tests/fakes/fake-llama", bin_ / "mirel-llama");
        program_ = bin_ / "mirel-desktop";
        arguments_ = {};
    }

    // The lines a fake logged as "<pid> <line>", parsed where they are JSON.
    static std::vector<json> logged(const std::filesystem::path& log)
    {
        std::vector<json> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            auto parsed = json::parse(line.substr(line.find(' ') + 1), nullptr, false);
            if (!parsed.is_discarded())
                lines.push_back(parsed);
        }
        return lines;
    }

    // Starts the program on `display` and waits until its page has sent the
    // widget a configuration (the page runs); the fake widget's process.
    std::optional<pid_t> startOnTheXServer(
        const std::string& display, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        std::ofstream(home_ / "llama.script") << "read\nsend {\"result\":{\"models\":[],\"supported\":true}}\n";
        extra.insert(extra.end(), {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"},
                                      {"FAKE_LLAMA_SCRIPT", (home_ / "llama.script").string()}});
        start(std::move(extra));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream log(home_ / "notch.log");
            for (std::string line; std::getline(log, line);) {
                if (line.find("\"type\":\"config\"") != std::string::npos)
                    return static_cast<pid_t>(std::stol(line.substr(0, line.find(' '))));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    static bool hasVariable(pid_t pid, const std::string& prefix)
    {
        auto environment = testing::environmentOf(pid);
        return std::any_of(environment.begin(), environment.end(),
            [&](const std::string& variable) { return variable.starts_with(prefix); });
    }

    TempDir bin_;
};

TEST_F(ControllerPage, StartsThePageWhichAsksOnceForVoiceAndModelsAndKeepsTheWidgetConfigured)
{
    // The service answers its one status request with an empty listing; the
    // widget quits once the page has sent the configuration that follows it.
    std::ofstream(home_ / "llama.script") << "read\nsend {\"result\":{\"models\":[],\"supported\":true}}\n";
    script("answer 3 \"type\":\"config\" {\"type\":\"quit\"}\n");
    start({{"FAKE_LLAMA_LOG", (home_ / "llama.log").string()},
        {"FAKE_LLAMA_SCRIPT", (home_ / "llama.script").string()}});

    auto status = desktop_->waitExit(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));

    int configs = 0;
    int voiceStatus = 0;
    for (const auto& line : logged(home_ / "notch.log")) {
        if (line.value("type", "") == "config") {
            ++configs;
            EXPECT_EQ(line["appVersion"], "0.2.0");
        } else if (line == json({{"action", "status"}, {"type", "voice"}})) {
            ++voiceStatus;
        }
    }
    EXPECT_GE(configs, 3);
    EXPECT_EQ(voiceStatus, 1);
    EXPECT_EQ(logged(home_ / "llama.log"), std::vector<json>{json({{"action", "status"}})});
    // The page's workspace reached its storage under the application data folder.
    EXPECT_TRUE(std::filesystem::exists(home_ / "data/com.mirel.desktop/WebEngine"));
}

TEST_F(ControllerPage, ASecondStartLeavesTheRunningOneAloneWhileThePageBridgeMayRunBeside)
{
    std::ofstream(home_ / "llama.script") << "read\nsend {\"result\":{\"models\":[],\"supported\":true}}\n";
    auto environment = this->environment({{"FAKE_LLAMA_SCRIPT", (home_ / "llama.script").string()}});
    start({{"FAKE_LLAMA_SCRIPT", (home_ / "llama.script").string()}});
    // The first one holds its place from before it starts the widget, whose
    // log shows it running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(home_ / "notch.log") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(home_ / "notch.log"));

    testing::ChildHarness second({program_, {}, environment, {}, true});
    ASSERT_TRUE(second.started()) << second.startError();
    EXPECT_EQ(second.readLine(std::chrono::seconds(30)), "Mirel is already running.");
    auto status = second.waitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
    EXPECT_EQ(second.standardError(), "");
    EXPECT_FALSE(desktop_->waitExit(std::chrono::milliseconds(0))) << "the first one ended";

    testing::ChildHarness bridge({program_, {"--page-bridge=stdio"}, environment, {}, false});
    ASSERT_TRUE(bridge.writeJson({{"id", 1}, {"invoke", "update_activity"}, {"args", {{"busy", true}}}}));
    std::optional<json> answer;
    while ((answer = bridge.readJson(std::chrono::seconds(30))) && !answer->contains("id")) {
    }
    EXPECT_EQ(answer, json({{"id", 1}, {"resolve", nullptr}}));
    // Beside the running one it starts no widget of its own: a message for
    // the widget is refused, and the log shows one widget only.
    ASSERT_TRUE(bridge.writeJson({{"id", 2}, {"invoke", "notch_message"}, {"args", {{"message", {{"type", "hi"}}}}}}));
    while ((answer = bridge.readJson(std::chrono::seconds(30))) && !answer->contains("id")) {
    }
    EXPECT_EQ(answer,
        json({{"id", 2}, {"reject", "Mirel is already running: this page bridge has no widget of its own."}}));
    std::set<std::string> widgets;
    std::ifstream log(home_ / "notch.log");
    for (std::string line; std::getline(log, line);)
        widgets.insert(line.substr(0, line.find(' ')));
    EXPECT_EQ(widgets.size(), 1u) << "a second widget started";
    EXPECT_FALSE(desktop_->waitExit(std::chrono::milliseconds(0))) << "the first one ended";
}

// It draws nothing with GL (the page is hidden, the file panels are plain
// widgets), so on an X server it loads no GL driver: a software rasteriser
// alone would be some 50 MB of its memory. The widget it starts gets the
// environment as it was, as does anything else it starts.
TEST_F(ControllerPage, OnAnXServerThePageRunsWithoutAGlDriver)
{
    auto xvfb = testing::XvfbServer::start({{1024, 768}});
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not available";
    auto widget = startOnTheXServer(xvfb->display());
    ASSERT_TRUE(widget) << "the page configured no widget";
    ASSERT_TRUE(testing::isRunning(*widget));
    EXPECT_EQ(testing::glDriverFiles(desktop_->pid()), std::vector<std::string>{});
    EXPECT_FALSE(hasVariable(*widget, "QT_XCB_GL_INTEGRATION=")) << "the widget's environment changed";
    desktop_->kill(SIGTERM); // before its X server goes
    EXPECT_TRUE(desktop_->waitExit(std::chrono::seconds(30)));
}

// An integration the user chose stands, for the program and what it starts.
TEST_F(ControllerPage, OnAnXServerTheUsersGlChoiceStands)
{
    auto xvfb = testing::XvfbServer::start({{1024, 768}});
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not available";
    auto widget = startOnTheXServer(xvfb->display(), {{"QT_XCB_GL_INTEGRATION", "xcb_glx"}});
    ASSERT_TRUE(widget) << "the page configured no widget";
    ASSERT_TRUE(testing::isRunning(*widget));
    EXPECT_NE(testing::glDriverFiles(desktop_->pid()), std::vector<std::string>{});
    EXPECT_TRUE(hasVariable(*widget, "QT_XCB_GL_INTEGRATION=xcb_glx"));
    desktop_->kill(SIGTERM);
    EXPECT_TRUE(desktop_->waitExit(std::chrono::seconds(30)));
}

} // namespace
} // namespace mirel
