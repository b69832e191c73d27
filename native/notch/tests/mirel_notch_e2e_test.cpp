// mirel-notch as a whole program, driven through its standard streams on
// Qt's offscreen platform.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "native/notch/Sentences.h"
#include "tests/support/child_harness.h"
#include "tests/support/resource_dir.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using nlohmann::json;

std::filesystem::path notchProgram()
{
    return mirel::testing::buildInstallation() / mirel::testing::kNotchProgram;
}

std::vector<std::pair<std::string, std::string>> environment()
{
    return {{"QT_QPA_PLATFORM", "offscreen"}};
}

class MirelNotch : public ::testing::Test {
protected:
    ChildHarness notch{{.executable = notchProgram(), .environment = environment()}};

    // The next line that is not one of the two-second permission requests.
    std::optional<json> nextAnswer()
    {
        for (;;) {
            auto line = notch.readJson();
            if (!line)
                return std::nullopt;
            if (*line != json({{"type", "screen-permission-status"}}))
                return line;
        }
    }
    std::optional<std::string> nextAnswerLine()
    {
        for (;;) {
            auto line = notch.readLine();
            if (!line || *line != R"({"type":"screen-permission-status"})")
                return line;
        }
    }
};

TEST_F(MirelNotch, LinesThatAreNoObjectsAreSkippedAndTheNextIsHandled)
{
    ASSERT_TRUE(notch.started()) << notch.startError();
    EXPECT_TRUE(notch.writeLine("[1,2,3]"));
    EXPECT_TRUE(notch.writeLine("42"));
    EXPECT_TRUE(notch.writeLine("no json at all"));
    EXPECT_TRUE(notch.writeRaw("{\"type\":\"screen-tool-hide\",\"id\":\"S1\"}\r\n"));
    EXPECT_EQ(nextAnswerLine(), R"({"display":1,"id":"S1","type":"screen-tool-ready"})");
}

TEST_F(MirelNotch, RefusesComputerUseWithoutAWaitingPrompt)
{
    EXPECT_TRUE(notch.writeJson({{"type", "computer-native"}, {"id", "C1"}, {"requestId", "R1"}, {"phase", "start"}}));
    auto answer = nextAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json({{"type", "computer-native-result"}, {"id", "C1"}, {"error", sentences::kWidgetBusy}}));
}

TEST_F(MirelNotch, DeclinesAReviewNobodyWaitsForAndIgnoresOneThatDoesNotDecode)
{
    json review = {{"id", "R1"}, {"email", "me@example.com"}, {"service", "gmail"}, {"target", ""},
        {"expires", 1'900'000'000},
        {"change", {{"operation", "send"}, {"item_id", ""}, {"calendar", ""}, {"title", "Hi"}, {"body", "Text"},
                       {"recipient", "you@example.com"}, {"start", ""}, {"end", ""}}}};
    json textExpiry = review;
    textExpiry["id"] = "R0";
    textExpiry["expires"] = "tomorrow";
    EXPECT_TRUE(notch.writeJson({{"type", "agent-review"}, {"review", textExpiry}, {"conversationId", "T"}}));
    EXPECT_TRUE(notch.writeJson({{"type", "agent-review"}, {"review", review}, {"conversationId", "T"}}));
    auto answer = nextAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json({{"type", "agent-review-decision"}, {"id", "R1"}, {"approve", false}}));
}

TEST_F(MirelNotch, EndOfInputEndsTheProgramWithStatusZero)
{
    EXPECT_TRUE(notch.writeJson({{"type", "config"}, {"agents", json::array({{{"id", "a"}, {"name", "Mirel"}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}}));
    EXPECT_TRUE(notch.writeJson({{"type", "open-widget"}}));
    notch.closeInput();
    auto status = notch.waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
}

TEST(MirelNotchParent, TheParentsDeathEndsTheProgramWhileItsInputStaysOpen)
{
    // A shell starts the widget and is killed; we keep the widget's input
    // open ourselves, so only the parent watch can end it.
    ChildHarness shell({.executable = "/bin/sh",
        // A background job of the shell reads /dev/null unless given another input.
        .arguments = {"-c", R"(exec 3<&0; "$0" 0<&3 3<&- & echo "$!"; wait)", notchProgram().string()},
        .environment = environment()});
    ASSERT_TRUE(shell.started()) << shell.startError();
    auto pidLine = shell.readLine();
    ASSERT_TRUE(pidLine);
    auto first = shell.readJson(); // the widget's first permission request
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, json({{"type", "screen-permission-status"}}));

    shell.kill();
    // The widget was the last holder of the output: its end shows as end of
    // output. The deadline only catches a widget that lives on.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (shell.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    // The output ends while the process is still on its way out.
    auto ended = [&] {
        std::ifstream stat("/proc/" + *pidLine + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z" || state == "X";
    };
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended()) << "still running";
}

} // namespace
} // namespace mirel::notch
