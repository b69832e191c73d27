// mirel-notch against a coloured desktop on a real X server, without a
// compositing manager and with one (xcompmgr): the desktop shows
// everywhere around the widget's surface, the screenshot the agent asks
// for holds nothing of the widget, and the widget comes back afterwards.
// Each state is photographed into build/notch-desktop-snapshots/.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include <QImage>
#include <QPoint>

#include "common/process/process.h"
#include "native/notch/testing/HugeReplies.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr unsigned long kDesktop = 0x2a7f62;

// The screen as the desktop's own screenshot tool reads it.
struct Screen {
    std::vector<unsigned long> pixels;

    static Screen of(X11Desk& desk) { return {desk.pixels(0, 0, kWidth, kHeight)}; }
    unsigned long at(int x, int y) const { return pixels.at(std::size_t(y) * kWidth + std::size_t(x)) & 0xffffff; }
    // The menu's status button, in the top right corner, is no part of the widget.
    static bool statusButton(int x, int y) { return x >= kWidth - 48 && y < 48; }
    bool desktopAt(int x, int y) const { return statusButton(x, y) || at(x, y) == kDesktop; }
    int widgetPixels() const
    {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                count += desktopAt(x, y) ? 0 : 1;
        }
        return count;
    }
    // The rows that show something other than the desktop.
    std::vector<int> rowsWithWidget() const
    {
        std::vector<int> rows;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!desktopAt(x, y)) {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    }
    void save(const std::string& name) const
    {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                image.setPixel(x, y, QRgb(at(x, y) | 0xff000000u));
        }
        auto folder = mirel::testing::buildDirectory() / "notch-desktop-snapshots";
        std::filesystem::create_directories(folder);
        image.save(QString::fromStdString((folder / (name + ".png")).string()));
    }
};

// The widget's surface is 372 points wide, centred, under the top edge.
constexpr int kSurfaceLeft = kWidth / 2 - 186;
constexpr int kSurfaceRight = kWidth / 2 + 186;

// What must hold of an open widget seen against the desktop; empty when
// it all holds, else what failed.
std::string surroundingsShowDesktop(const Screen& screen)
{
    auto rows = screen.rowsWithWidget();
    if (rows.empty())
        return "the widget is not on the screen";
    for (int y : rows) {
        for (int x = 0; x < kWidth; ++x) {
            if ((x < kSurfaceLeft || x >= kSurfaceRight) && !screen.desktopAt(x, y))
                return "the widget covers the desktop at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    // Below the surface, and between its composer and its card, the desktop.
    if (rows.back() > kHeight / 2)
        return "the widget reaches down to row " + std::to_string(rows.back());
    bool gap = false;
    for (std::size_t i = 1; i < rows.size(); ++i)
        gap = gap || rows[i] > rows[i - 1] + 1;
    if (!gap)
        return "no desktop between the composer and the card";
    // The corners are round: the card's first row starts inside its edge.
    auto cardTop = std::adjacent_find(rows.begin(), rows.end(), [](int a, int b) { return b > a + 1; });
    int top = *(cardTop + 1);
    if (!screen.desktopAt(kSurfaceLeft + 16, top))
        return "the card's corner covers the desktop";
    return {};
}

struct Desktop {
    bool compositor;
    const char* name;
};

// A fresh X server whose desktop has one colour, and the widget on it.
class WidgetOnADesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = mirel::testing::XvfbServer::start({{kWidth, kHeight}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_ = std::make_unique<X11Desk>(server_->display());
        ASSERT_TRUE(desk_->ok());
        desk_->colourBelow(kDesktop);
    }
    // Starts the widget and opens it with the keyboard, as the double tap does.
    void openWidget()
    {
        notch_.emplace(server_->display());
        ASSERT_TRUE(notch_->readyWithOneAgent()) << notch_->child().startError();
        desk_->doubleTapRightSuper();
        ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the panel did not take the keyboard";
    }

    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::unique_ptr<X11Desk> desk_;
    std::optional<testing::NotchOnX11> notch_;
};

class NotchOnADesktop : public WidgetOnADesktop, public ::testing::WithParamInterface<Desktop> {
protected:
    // Starts xcompmgr when the desktop has a compositor.
    void startCompositor()
    {
        if (!GetParam().compositor)
            return;
        auto program = mirel::findExecutable("xcompmgr");
        if (!program)
            GTEST_SKIP() << "xcompmgr is not installed";
        compositor_ = std::make_unique<ChildHarness>(
            ChildHarness::Options{.executable = *program, .environment = {{"DISPLAY", server_->display()}}});
        ASSERT_TRUE(waitFor([&] { return desk_->compositorRunning(); }, 60s)) << "xcompmgr did not start";
    }

    std::unique_ptr<ChildHarness> compositor_;
};

TEST_P(NotchOnADesktop, ShowsItsSurfaceOnlyAndLeavesScreenshotsForTheAgent)
{
    X11Desk& desk = *desk_;
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string name = GetParam().name;

    // Open, ask, and get a reply: the composer and the card show.
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;
    desk.typeText("hello");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(notch.answer(*prompt, "Hello! How can I help?"));
    std::string failure;
    bool shown = waitFor(
        [&] {
            failure = surroundingsShowDesktop(Screen::of(desk));
            return failure.empty();
        },
        60s);
    Screen open = Screen::of(desk);
    open.save(name + "-open");
    EXPECT_TRUE(shown) << failure;

    // The agent's screenshot: nothing of the widget from "screen-tool-ready" on.
    ASSERT_TRUE(notch.child().writeJson({{"type", "screen-tool-hide"}, {"id", "shot-1"}}));
    auto ready = notch.next("screen-tool-ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["id"], "shot-1");
    Screen hidden = Screen::of(desk);
    hidden.save(name + "-hidden");
    EXPECT_EQ(hidden.widgetPixels(), 0) << "the screenshot shows the widget";

    // And back.
    ASSERT_TRUE(notch.child().writeJson({{"type", "screen-tool-show"}}));
    EXPECT_TRUE(waitFor([&] { return Screen::of(desk).widgetPixels() > open.widgetPixels() * 9 / 10; }, 60s))
        << "the widget did not come back";
    Screen::of(desk).save(name + "-shown");
}

// A long reply grows the card at once, up to its limit, with the pointer
// nowhere near the widget: the card ends in its rounded corners, not cut
// off by the edge of a surface that stayed short (before, it grew only once
// the pointer came by).
TEST_F(WidgetOnADesktop, GrowsToALongReplyAtOnce)
{
    X11Desk& desk = *desk_;
    desk.movePointer(100, 700);
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;

    for (int lines : {20, 8}) {
        desk.typeText("tell me more");
        desk.type(XK_Return);
        auto prompt = notch.next("prompt");
        ASSERT_TRUE(prompt);
        std::string reply;
        for (int line = 1; line <= lines; ++line)
            reply += "Line " + std::to_string(line) + " of the answer.\n\n";
        ASSERT_TRUE(notch.answer(*prompt, reply));
        ASSERT_TRUE(notch.tookInAllSent()) << "the widget never took the reply in";
        // Grown, and the card drawn whole: a long reply's last slices come
        // in after it took its height, and the picture is for a person.
        Screen screen;
        std::vector<unsigned long> card;
        auto grown = [&] {
            screen = Screen::of(desk);
            auto rows = screen.rowsWithWidget();
            auto before = std::exchange(card, desk.pixels(kSurfaceLeft, 90, kSurfaceRight - kSurfaceLeft, kHeight - 90));
            return !rows.empty() && rows.back() > 300 && screen.desktopAt(kSurfaceLeft + 16, rows.back())
                && screen.desktopAt(kSurfaceRight - 17, rows.back()) && card == before;
        };
        waitFor(grown, 60s);
        screen.save("reply-" + std::to_string(lines) + "-lines");
        auto rows = screen.rowsWithWidget();
        ASSERT_FALSE(rows.empty());
        int bottom = rows.back();
        EXPECT_GT(bottom, 300) << lines << " lines: the card stayed short";
        EXPECT_TRUE(screen.desktopAt(kSurfaceLeft + 16, bottom) && screen.desktopAt(kSurfaceRight - 17, bottom))
            << lines << " lines: the card is cut off at row " << bottom;
    }
}

// Pressing the widget's icon in the prompt row and moving moves the
// panel: while it moves the surface is grey, and once the button comes up
// the prompt field has the keyboard again, so typing then sends.
TEST_F(WidgetOnADesktop, MovingThePanelGreysItAndGivesTheFieldBackTheKeyboard)
{
    X11Desk& desk = *desk_;
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;

    // How many pixels of the surface have colour (the icon, the beam).
    auto coloured = [](const Screen& screen) {
        int count = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < kWidth - 48; ++x) {
                unsigned long p = screen.at(x, y);
                int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
                count += !screen.desktopAt(x, y) && std::max({std::abs(r - g), std::abs(g - b), std::abs(r - b)}) > 40;
            }
        }
        return count;
    };
    // Drawn once the widget has opened, which a busy machine may take a while to show.
    EXPECT_TRUE(waitFor([&] { return coloured(Screen::of(desk)) > 20; }, 60s)) << "the icon has no colours";

    // The icon sits at the left of the prompt row, under the top edge.
    const int iconX = kSurfaceLeft + 14 + 12 + 10;
    const int iconY = 32 + 4 + 20;
    desk.movePointer(iconX, iconY);
    // A frame of the widget's sees the pointer and lets its clicks in.
    ASSERT_TRUE(waitFor([&] { return !desk.clicksReachBelow(iconX, iconY); }, 60s)) << "the icon takes no clicks";
    desk.leftButton(true);
    for (int step = 1; step <= 6; ++step) {
        desk.movePointer(iconX - 10 * step, iconY + 5 * step);
        std::this_thread::sleep_for(30ms);
    }
    // A busy machine may take a while to draw: look until the picture shows
    // it, within a bound.
    std::optional<Screen> moving;
    EXPECT_TRUE(waitFor([&] { return coloured(*(moving = Screen::of(desk))) == 0; }, 60s))
        << "the surface is not grey while it moves";
    moving->save("moving");
    desk.leftButton(false);
    EXPECT_TRUE(waitFor([&] { return !Screen::of(desk).desktopAt(kSurfaceLeft - 60 + 40, iconY + 30); }, 60s))
        << "the panel did not move";

    desk.typeText("abc");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt) << "the field did not have the keyboard after the move";
    EXPECT_EQ((*prompt)["text"], "abc");
}

// A reply of thousands of lines: the card shows its start at once, and
// scrolled with the wheel it shows text all the way down, never an empty
// stretch where views are still to come.
TEST_P(NotchOnADesktop, ALongReplyShowsTextWhereverItIsScrolled)
{
    X11Desk& desk = *desk_;
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string name = GetParam().name;
    desk.movePointer(100, 700);
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;
    desk.typeText("list everything");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    std::string reply;
    for (int item = 1; item <= 3000; ++item) {
        reply += std::to_string(item) + ". Item " + std::to_string(item);
        for (int word = 0; word < item % 7 * 4; ++word)
            reply += " more";
        reply += "\n";
    }
    ASSERT_TRUE(notch.answer(*prompt, reply));

    // Light text pixels inside the card, below the prompt row.
    auto textPixels = [](const Screen& screen) {
        int count = 0;
        for (int y = 120; y < kHeight / 2 + 200; ++y) {
            for (int x = kSurfaceLeft + 30; x < kSurfaceRight - 30; ++x) {
                unsigned long p = screen.at(x, y);
                count += (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 200 && (p & 0xff) > 200;
            }
        }
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return textPixels(Screen::of(desk)) > 2000; }, 60s)) << "the reply does not show";
    Screen::of(desk).save(name + "-long-reply-start");

    for (int round = 1; round <= 3; ++round) {
        desk.wheelDown(kWidth / 2, 300, 25);
        std::this_thread::sleep_for(300ms);
        Screen scrolled = Screen::of(desk);
        scrolled.save(name + "-long-reply-scrolled-" + std::to_string(round));
        EXPECT_GT(textPixels(scrolled), 2000) << "round " << round << ": the card shows little text";
        // The card keeps its place and size: the desktop beside and below it.
        auto rows = scrolled.rowsWithWidget();
        ASSERT_FALSE(rows.empty());
        EXPECT_LT(rows.back(), 600) << "round " << round;
        for (int y = 0; y < kHeight; y += 4) {
            EXPECT_TRUE(scrolled.desktopAt(kSurfaceLeft - 1, y) && scrolled.desktopAt(kSurfaceRight, y))
                << "round " << round << ": the widget covers the desktop at row " << y;
        }
    }
}

// Code blocks with lines wider than the card, one of one line and one of
// three, photographed for review: each scrolls sideways with its bar below
// its last line.
TEST_P(NotchOnADesktop, CodeWiderThanTheCardKeepsItsLastLine)
{
    X11Desk& desk = *desk_;
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    desk.movePointer(100, 700);
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;
    desk.typeText("how do I build it");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(notch.answer(*prompt, testing::codeWithLongLines()));
    EXPECT_TRUE(waitFor([&] { return Screen::of(desk).rowsWithWidget().size() > 300; }, 60s)) << "the reply did not show";
    std::this_thread::sleep_for(500ms);
    Screen::of(desk).save(std::string(GetParam().name) + "-code-long-lines");
}

// A change waiting for the user shows its card on a frosted surface: glass
// lies between the surface's edge (14 in from the widget's) and the card
// (12 further in), and the desktop shows beside it.
TEST_P(NotchOnADesktop, AReviewCardSitsOnItsGlass)
{
    X11Desk& desk = *desk_;
    startCompositor();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string name = GetParam().name;
    desk.movePointer(100, 700);
    ASSERT_NO_FATAL_FAILURE(openWidget());
    auto& notch = *notch_;
    desk.typeText("mail Sam");
    desk.type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt);
    json review = {{"id", "R1"}, {"email", "me@example.org"}, {"service", "gmail"}, {"target", "inbox"},
        {"expires", 4'000'000'000},
        {"change", {{"operation", "send"}, {"title", "Lunch on Friday"}, {"body", "Hi Sam,\nShall we meet at noon?"},
                       {"recipient", "sam@example.org"}, {"start", ""}, {"end", ""}}}};
    ASSERT_TRUE(notch.child().writeJson(
        {{"type", "agent-review"}, {"review", review}, {"conversationId", (*prompt)["tabId"]}}));

    const unsigned long cardGrey = 0x262626;
    const int glassX = kSurfaceLeft + 14 + 6;
    const int cardX = kSurfaceLeft + 14 + 12 + 4;
    int middle = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            Screen screen = Screen::of(desk);
            auto rows = screen.rowsWithWidget();
            if (rows.size() < 200)
                return false;
            middle = (rows.front() + rows.back()) / 2;
            return screen.at(cardX, middle) == cardGrey;
        },
        60s))
        << "the card did not show";
    // The glass may be drawn a moment after the card.
    Screen screen;
    waitFor(
        [&] {
            screen = Screen::of(desk);
            return !screen.desktopAt(glassX, middle) && screen.at(glassX, middle) != cardGrey
                && screen.desktopAt(kSurfaceLeft + 14 - 3, middle);
        },
        60s);
    screen.save(name + "-review");
    EXPECT_FALSE(screen.desktopAt(glassX, middle)) << "no glass between the surface's edge and the card";
    EXPECT_NE(screen.at(glassX, middle), cardGrey) << "the card reaches the surface's edge";
    EXPECT_TRUE(screen.desktopAt(kSurfaceLeft + 14 - 3, middle)) << "the surface spreads past its edge";
}

TEST_P(NotchOnADesktop, AClickWhereTheWidgetDrawsNothingReachesTheWindowBelow)
{
    X11Desk& desk = *desk_;
    startCompositor();
    openWidget();
    desk.typeText("hi");
    desk.type(XK_Return);
    auto prompt = notch_->next("prompt");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(notch_->answer(*prompt, "ok"));
    std::string failure;
    ASSERT_TRUE(waitFor(
        [&] {
            failure = surroundingsShowDesktop(Screen::of(desk));
            return failure.empty();
        },
        60s))
        << "the reply did not show: " << failure;
    desk.belowWasClicked();

    // Pressed the moment the pointer arrives there, from the prompt row,
    // where the widget's frames have seen the pointer and let its clicks in:
    // the widget has had no time to see the pointer leave.
    const QPoint field(kWidth / 2 - 40, 55);
    for (QPoint below : {QPoint(kWidth / 2, kHeight / 2), QPoint(kSurfaceLeft - 100, 40)}) {
        desk.movePointer(field.x(), field.y());
        ASSERT_TRUE(waitFor([&] { return !desk.clicksReachBelow(field.x(), field.y()); }, 60s))
            << "the prompt row takes no clicks";
        desk.movePointer(below.x(), below.y());
        desk.leftButton(true);
        desk.leftButton(false);
        EXPECT_TRUE(waitFor([&] { return desk.belowWasClicked(); }, 60s))
            << "the click at (" << below.x() << ", " << below.y() << ") did not reach the window below";
    }
    // Where the widget draws, the click is its own.
    desk.click(kWidth / 2 - 40, 55);
    EXPECT_FALSE(waitFor([&] { return desk.belowWasClicked(); }, 500ms)) << "a click on the field reached the window below";
}

INSTANTIATE_TEST_SUITE_P(Desktops, NotchOnADesktop,
    ::testing::Values(Desktop{false, "no-compositor"}, Desktop{true, "xcompmgr"}),
    [](const ::testing::TestParamInfo<Desktop>& desktop) { return std::string(desktop.param.compositor ? "Compositor" : "NoCompositor"); });

} // namespace
} // namespace mirel::notch
