// A start of Mirel asked for its chat while Mirel does not run (the
// launcher's "Open chat" action and the desktop's shortcut run
// `start.sh --open-chat` or `mirel-desktop --open-chat`), with every real
// program on a private X server, with no window manager and under openbox
// and xfwm4, a window of another program's holding the keyboard: Mirel
// starts, and once its page has listed the models the chat opens with the
// keyboard in its field, ending the desktop's launch it was handed, and
// the fake inference server answers what is typed there. Without a chat
// model the menu opens instead, whose home leads to one. A plain start
// opens nothing. A data folder of another user's is refused.

#include <algorithm>
#include <csignal>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/start_checkout.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/PanelOnX11.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/desk_programs.h"
#include "tests/support/launch_messages.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::finish;
using testing::LaunchMessages;
using testing::Ran;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;

class FirstStart : public notch::testing::NotchUnderAWindowManager {
protected:
    void SetUp() override
    {
        NotchUnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, 0x2a7f62));
        testing::layStartCheckout(tree_.path());
        testing::wrapWidget(resources_.path(), widgetInput_.path(), widgetOutput_.path());
    }

    void TearDown() override
    {
        for (pid_t pid : testing::processesWithEnvironment("XDG_DATA_HOME=" + (home_ / "data").string()))
            ::kill(pid, SIGKILL);
        NotchUnderAWindowManager::TearDown();
    }

    // The programs, with the omni model installed (it answers each prompt)
    // or only offered for download.
    void install(bool withTheModel)
    {
        json answers = json::array();
        for (int n = 1; n <= 4; ++n) {
            json answer = {{"role", "assistant"}, {"content", "Answer " + std::to_string(n) + "."}};
            answers.push_back({{"body", testing::completion(answer, std::nullopt)}});
        }
        const auto bin = tree_ / "build-release/bundle";
        auto installation = withTheModel
            ? testing::installOmni(home_.path(), resources_.path(), bin, answers, home_ / "server-log.jsonl")
            : testing::prepareOmniInstallation(home_.path(), resources_.path(), bin,
                  {{"LFM3-Omni-2B-Q4_K_M.gguf", "weights"}}, answers, home_ / "server-log.jsonl");
        environment_ = testing::deskEnvironment(server_->display(), home_.path(), resources_.path());
        environment_.insert(environment_.end(), installation.begin(), installation.end());
        environment_.push_back({"XDG_STATE_HOME", (home_ / "state").string()});
    }

    // Another program's window holds the keyboard, as a user's does when
    // they press the launcher: under a window manager, the one it activated.
    void keyboardToAnotherWindow()
    {
        if (aWindowManagerRuns()) {
            ASSERT_TRUE(desk_->giveBelowTheKeyboard(60s)) << "the window below did not get the keyboard";
        }
        ASSERT_FALSE(desk_->panelHasFocus());
    }

    std::unique_ptr<ChildHarness> start(
        const std::vector<std::string>& command, std::vector<std::pair<std::string, std::string>> more = {})
    {
        auto environment = environment_;
        environment.insert(environment.end(), more.begin(), more.end());
        auto child = std::make_unique<ChildHarness>(ChildHarness::Options{.executable = command.front(),
            .arguments = std::vector<std::string>(command.begin() + 1, command.end()),
            .environment = environment,
            .workingDirectory = tree_.path(),
            .captureStandardError = true});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Once the widget has been told of an available model, in a line from
    // the `from`-th on.
    bool modelListed(std::size_t from)
    {
        return widgetInput_
            .find(
                [](const json& line) {
                    return line.value("type", "") == "config"
                        && line.dump().find("\"available\":true") != std::string::npos;
                },
                120s, from)
            .has_value();
    }
    // Whether the widget said it opened, in a line from the `from`-th on.
    bool widgetOpened(std::size_t from)
    {
        auto lines = widgetOutput_.lines();
        return std::any_of(lines.begin() + std::ptrdiff_t(std::min(from, lines.size())), lines.end(),
            [](const json& line) { return line.value("type", "") == "widget-visibility" && line.value("open", false); });
    }
    // Escape closes the widget and gives the keyboard back.
    void closeTheWidget()
    {
        desk_->type(XK_Escape);
        EXPECT_TRUE(waitFor([&] { return !desk_->panelHasFocus(); }, 60s)) << "the widget kept the keyboard";
    }
    // Types `text` and Return; whether the widget sent it as a prompt and
    // the inference server's answer came back to it.
    bool askedAndAnswered(const std::string& text)
    {
        desk_->typeText(text);
        desk_->type(XK_Return);
        return testing::replyToPrompt(widgetOutput_, widgetInput_, text, 120s).has_value();
    }
    bool menuPanelShown()
    {
        return waitFor([&] { return !notch::testing::windowsTitled(display_, "Mirel menu panel", 100).empty(); }, 60s);
    }
    // Ends the running Mirel as --quit does, and waits for `first` to end.
    void quit(ChildHarness& first)
    {
        Ran ran = finish(*start({desktopProgram().string(), "--quit"}));
        EXPECT_EQ(ran.status, 0) << ran.errors;
        auto ended = first.waitExit(120s);
        ASSERT_TRUE(ended) << "Mirel did not end";
    }
    std::filesystem::path desktopProgram() const { return tree_ / "build-release/bundle/mirel-desktop"; }

    std::optional<testing::X11Desk> desk_;
    TempDir tree_;
    TempDir home_;
    ResourceDir resources_;
    testing::LineFile widgetInput_{home_ / "widget-input.jsonl"};
    testing::LineFile widgetOutput_{home_ / "widget-output.jsonl"};
    std::vector<std::pair<std::string, std::string>> environment_;
};

// Each way of starting Mirel for its chat opens it with the keyboard in its
// field once the model is listed, and ends the launch the desktop handed
// it; a plain start opens nothing.
TEST_P(FirstStart, AStartForTheChatOpensItOnceMirelIsUp)
{
    ASSERT_NO_FATAL_FAILURE(install(true));
    const std::string startScript = (tree_ / "scripts/start.sh").string();
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::pair<std::string, std::string>> environment;
        bool opens;
        std::optional<std::string> launch; // the message that ends its launch
    };
    const std::vector<Case> cases = {
        {"the launcher's Open chat", {"/bin/bash", startScript, "--open-chat"},
            {{"DESKTOP_STARTUP_ID", "launcher/Mirel-1_TIME0"}}, true, "remove: ID=\"launcher/Mirel-1_TIME0\""},
        {"mirel-desktop --open-chat by hand", {desktopProgram().string(), "--open-chat"}, {}, true, std::nullopt},
        {"a plain start", {"/bin/bash", startScript}, {}, false, std::nullopt},
    };
    int asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(keyboardToAnotherWindow());
        LaunchMessages launches(server_->display());
        const std::size_t told = widgetInput_.lines().size();
        const std::size_t said = widgetOutput_.lines().size();
        auto first = start(c.command, c.environment);
        ASSERT_TRUE(modelListed(told)) << "the widget never learnt of an available model:\n" << first->standardError();
        if (c.opens) {
            ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s))
                << "the chat did not open with the keyboard";
            EXPECT_TRUE(askedAndAnswered("Question " + std::to_string(++asked) + "?"));
            closeTheWidget();
        } else {
            // It would have been asked before the model was listed, and
            // opened with the configuration that listed it.
            auto lines = widgetInput_.lines();
            EXPECT_TRUE(std::none_of(lines.begin() + std::ptrdiff_t(told), lines.end(),
                [](const json& line) { return line.value("type", "") == "open-widget"; }));
            EXPECT_FALSE(widgetOpened(said));
        }
        if (c.launch) {
            EXPECT_TRUE(testing::launchEndHeard(launches, *c.launch, 60s)) << "the desktop's launch was not ended";
        }
        ASSERT_NO_FATAL_FAILURE(quit(*first));
    }
}

// Without a chat model the chat cannot open: the menu does, whose home
// says "Download Intelligence to get started" and leads to the model.
TEST_P(FirstStart, AStartForTheChatWithoutAModelOpensTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(install(false));
    ASSERT_NO_FATAL_FAILURE(keyboardToAnotherWindow());
    auto first = start({desktopProgram().string(), "--open-chat"});
    EXPECT_TRUE(menuPanelShown()) << "the menu did not open:\n" << first->standardError();
    EXPECT_FALSE(widgetOpened(0));
    ASSERT_NO_FATAL_FAILURE(quit(*first));
}

// A data folder another user owns (made open to all, in a shared place) is
// refused with the words a second start says of it, and nothing of Mirel's
// goes into it; the user's own folder, as earlier versions made it, is made
// theirs alone and Mirel runs.
TEST_P(FirstStart, AStartRefusesADataFolderOfAnotherUsers)
{
    if (std::string(GetParam()) != "none")
        GTEST_SKIP() << "the folders do not depend on the window manager";
    if (::getuid() != 0)
        GTEST_SKIP() << "only the system's owner makes folders of another user";
    ASSERT_NO_FATAL_FAILURE(install(true));
    namespace fs = std::filesystem;
    const fs::path folder = home_ / "data/com.mirel.desktop";
    const auto open = fs::perms::all;
    const auto usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
        | fs::perms::others_exec;
    for (bool theirs : {true, false}) {
        SCOPED_TRACE(theirs ? "another user's" : "the user's own");
        fs::permissions(folder, theirs ? open : usual);
        ASSERT_EQ(::chown(folder.c_str(), theirs ? 65534 : 0, theirs ? 65534 : 0), 0);
        auto first = start({desktopProgram().string()});
        if (theirs) {
            Ran ran = finish(*first);
            EXPECT_EQ(ran.status, 101); // a start-up failure's
            EXPECT_EQ(ran.errors,
                "Unable to start Mirel: " + folder.string()
                    + " belongs to another user: a start of Mirel asks only the Mirel of its own user.\n");
            for (const char* name : {"instance.lock", "instance.socket"})
                EXPECT_FALSE(fs::exists(folder / name)) << name;
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, open);
            continue;
        }
        ASSERT_TRUE(modelListed(0)) << first->standardError();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
        EXPECT_TRUE(fs::exists(testing::omniFolder(home_.path()) / ".installed"));
        ASSERT_NO_FATAL_FAILURE(quit(*first));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FirstStart, ::testing::Values("none", "openbox", "xfwm4 --compositor=off"),
    notch::testing::windowManagerName);

} // namespace
} // namespace mirel
