// mirel-notch on a real X server: the double tap of the right Super key
// opens the panel, which takes the keyboard itself (there is no window
// manager), typed prompts and Return reach standard output, a reply ends
// the wait, Escape declines a review and ends the conversation, clicks on
// the transparent part of the panel reach the window below, and Control+Q
// asks the desktop to quit. Input is synthesised through XTest.

#include <gtest/gtest.h>

#include <thread>

#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;
using Notch = testing::NotchOnX11;

TEST(MirelNotchOnX11, TheWholeQuickChat)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    Notch notch(server->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    // Two taps of the right Super key open the panel with the keyboard.
    desk.doubleTapRightSuper();
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 60s)) << "the panel did not take the keyboard";

    desk.typeText("hello");
    desk.type(XK_Return);
    auto first = notch.next("prompt");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["text"], "hello");
    EXPECT_EQ((*first)["agentId"], "agent-1");

    // Its reply ends the wait and shows in the card under the composer
    // (the surface is centred, 372 wide; the card starts below the composer
    // and its blinking caret); then the next prompt can be sent.
    std::this_thread::sleep_for(300ms);
    auto thinking = desk.pixels(640 - 186, 90, 372, 200);
    ASSERT_TRUE(
        notch.answer(*first, "**Hi** there, this is a reply long enough to wrap onto a second line of the card"));
    EXPECT_TRUE(waitFor([&] { return desk.pixels(640 - 186, 90, 372, 200) != thinking; }, 60s))
        << "the reply did not show";

    // 300 typed characters keep 250.
    desk.typeText(std::string(300, 'k'));
    desk.type(XK_Return);
    auto second = notch.next("prompt");
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["text"], std::string(250, 'k'));

    // A review for the waiting conversation, then Escape: declined, and the
    // conversation ends for every tab.
    json review = {{"id", "R1"}, {"email", "me@example.org"}, {"service", "gmail"}, {"target", ""},
        {"expires", 4'000'000'000},
        {"change", {{"operation", "send"}, {"title", "Hi"}, {"body", "Text"}, {"recipient", "you@example.org"},
                       {"start", ""}, {"end", ""}}}};
    ASSERT_TRUE(notch.child().writeJson(
        {{"type", "agent-review"}, {"review", review}, {"conversationId", (*second)["tabId"]}}));
    ASSERT_TRUE(notch.tookInAllSent()) << "the widget never took the review in";
    desk.type(XK_Escape);
    auto decision = notch.next("agent-review-decision");
    ASSERT_TRUE(decision);
    EXPECT_EQ(*decision, json({{"type", "agent-review-decision"}, {"id", "R1"}, {"approve", false}}));
    auto closed = notch.next("close-tab");
    ASSERT_TRUE(closed);
    EXPECT_EQ((*closed)["tabId"], (*second)["tabId"]);

    // Open again (the taps are repeated until the closing widget takes
    // them); a click far from the surface goes through the panel.
    desk.belowWasClicked();
    ASSERT_TRUE(desk.openPanelByDoubleTap(60s)) << "the widget did not open again";
    desk.click(60, 700);
    EXPECT_TRUE(waitFor([&] { return desk.belowWasClicked(); }, 60s)) << "the click did not reach the window below";

    // The click moved the keyboard to the window below; open once more and quit.
    ASSERT_TRUE(desk.openPanelByDoubleTap(60s)) << "the widget did not open once more";
    desk.type(XK_q, desk.code(XK_Control_L));
    auto quit = notch.next("quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(*quit, json({{"type", "quit"}}));
}

// With a window manager, closing the widget gives the keyboard back to
// the window that was active when it opened.
TEST(MirelNotchOnX11, ClosingReturnsToThePreviouslyActiveWindow)
{
    auto server = mirel::testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    X11Desk desk(server->display());
    ASSERT_TRUE(desk.ok());
    desk.announceWindowManager();
    Notch notch(server->display());
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    desk.doubleTapRightSuper();
    ASSERT_TRUE(waitFor([&] { return desk.panelHasFocus(); }, 60s)) << "the panel did not take the keyboard";
    EXPECT_TRUE(desk.activationRequests().empty());
    desk.type(XK_Escape);
    std::vector<::Window> asked;
    EXPECT_TRUE(waitFor([&] {
        auto more = desk.activationRequests();
        asked.insert(asked.end(), more.begin(), more.end());
        return !asked.empty();
    }, 60s)) << "closing activated nothing";
    EXPECT_EQ(asked, std::vector<::Window>{desk.below()});
}

} // namespace
} // namespace mirel::notch
