#pragma once
// Every program together on a private X server under a window manager, as
// the whole-program tests of the open widget start them: mirel-desktop with
// its controller page, the real widget and mirel-llama, whose inference
// server (the fake) answers as the test's script says; and what a test sees
// of them: the widget open with the keyboard, its card and the answer on
// the screen, the server's chats.
// Xlib's macros come with it: include it after Qt's headers.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_harness.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/CardOnScreen.h"
#include "native/notch/testing/FieldCue.h"
#include "native/notch/testing/WindowManagerFixture.h"
#include "tests/support/desk_programs.h"

namespace mirel::testing {

class WidgetOnADesk : public notch::testing::NotchUnderAWindowManager {
protected:
    static constexpr QSize kScreen{notch::testing::kCardScreenWidth, notch::testing::kCardScreenHeight};
    // The open widget's prompt row.
    static constexpr int kPromptRow = 55;
    static constexpr const char* kChat = "/v1/chat/completions";

    // The desk below the widget, the omni model installed with the server's
    // `chats` as its answers, and mirel-desktop started with `extra` in its
    // environment, which starts the rest. Failures are fatal: call it under
    // ASSERT_NO_FATAL_FAILURE.
    void startPrograms(const nlohmann::json& chats, std::vector<std::pair<std::string, std::string>> extra = {})
    {
        ASSERT_NO_FATAL_FAILURE(openTheDeskBelow(desk_, notch::testing::kDesktop));
        auto installation
            = installOmni(home_.path(), resources_.path(), home_ / "bin", chats, serverLog_.path());
        installation.insert(installation.end(), extra.begin(), extra.end());
        ASSERT_NO_FATAL_FAILURE(startDesktop(desktop_, server_->display(), home_.path(), resources_.path(), installation));
    }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGTERM);
        if (desktop_ && !desktop_->waitExit(60s))
            desktop_->kill(SIGKILL);
        NotchUnderAWindowManager::TearDown();
    }

    // The screen, saved in `folder` below the build as `name` with the
    // window manager's name.
    void screenshot(const std::string& folder, const std::string& name)
    {
        std::filesystem::create_directories(buildDirectory() / folder);
        std::string manager = GetParam();
        std::replace(manager.begin(), manager.end(), '+', '-');
        EXPECT_TRUE(desk_->saveScreenshot(buildDirectory() / folder / (name + "-" + manager + ".png")));
    }

    // The desktop's running widget other than `gone`; -1 when none runs.
    // Below a pass-through that keeps a copy of its lines (wrapWidget) too,
    // which runs at the widget's place under its name.
    pid_t widgetOtherThan(pid_t gone)
    {
        std::vector<pid_t> below = childrenOf(desktop_->pid());
        for (std::size_t i = 0; i < below.size(); ++i) {
            const pid_t process = below[i];
            if (processName(process) != "mirel-notch")
                continue;
            if (executableOf(process).filename() != "mirel-notch") {
                auto children = childrenOf(process);
                below.insert(below.end(), children.begin(), children.end());
            } else if (process != gone && isRunning(process)) {
                return process;
            }
        }
        return -1;
    }

    // Whether `widget` shows its prompt row and the row shows the field's
    // cue of the typing: the widget is open and has the keyboard.
    bool openWithTheKeyboard(pid_t widget, std::chrono::milliseconds limit)
    {
        using namespace std::chrono_literals;
        return waitFor([&] { return desk_->processShowingAt(kScreen.width() / 2, kPromptRow) == widget; }, limit)
            && notch::testing::showsItHasTheTyping(
                notch::testing::cueOnScreen(*desk_, notch::testing::promptRowOnAScreen(kScreen.width())), 5s);
    }
    // Double taps until `widget` is open with the keyboard (it may still be
    // starting).
    bool openByDoubleTap(pid_t widget, std::chrono::milliseconds limit)
    {
        using namespace std::chrono_literals;
        return waitFor(
            [&] {
                desk_->doubleTapRightSuper();
                return openWithTheKeyboard(widget, 2s);
            },
            limit);
    }

    // The server's chat requests so far, and the ones it has answered.
    std::size_t asked() { return serverLog_.requests(kChat).size(); }
    std::size_t answered()
    {
        auto answers = serverLog_.events("answered");
        return std::size_t(std::count_if(
            answers.begin(), answers.end(), [](const nlohmann::json& line) { return line.value("path", "") == kChat; }));
    }

    // The card under the prompt row, and whether it shows a reply's text
    // (the line that stands for an awaited one is grey).
    std::optional<QRect> card() { return notch::testing::drawnCard(*desk_, kScreen, kPromptRow); }
    bool cardShowsReply(bool replied)
    {
        auto shown = card();
        return shown && notch::testing::showsReplyText(*desk_, *shown) == replied;
    }
    // What the sent prompt's bubble holds, as its Copy button copies it.
    std::optional<std::string> copiedQuestion()
    {
        using namespace std::chrono_literals;
        auto bubble = notch::testing::settledBubble(*desk_);
        if (bubble.top < 0)
            return std::nullopt;
        QPoint copy = notch::testing::sentCopyButton(bubble);
        desk_->click(copy.x(), copy.y());
        std::optional<std::string> copied;
        waitFor([&] { return (copied = desk_->clipboardText(500ms)).has_value(); }, 5s);
        return copied;
    }

    std::optional<X11Desk> desk_;
    TempDir home_;
    ResourceDir resources_;
    llama::testing::FakeServerLog serverLog_{home_ / "server-log.jsonl"};
    std::optional<ChildHarness> desktop_;
};

} // namespace mirel::testing
