// mirel-notch's hover in the Wayland sessions of KDE Plasma (KWin) and GNOME
// (GNOME Shell), each nested in a private X server whose mouse it takes,
// the widget an X client of its Xwayland. The compositor gives Xwayland
// the pointer only while it is over an X window: the widget follows what
// its own windows hear instead of asking where the pointer is on every
// frame. The close button shows when the pointer comes over the open
// widget and goes when it leaves, onto an X window or a Wayland one, and the open widget at rest, the pointer
// elsewhere, asks the X server nothing about the pointer (every such
// question the widget sends is counted through the server's RECORD
// extension).

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <QPoint>
#include <QRect>

#include <atomic>
#include <thread>

#include "native/notch/testing/NestedSessionWindows.h"
#include "native/notch/testing/WaylandSessionFixture.h"
#include "tests/support/nested_desktop.h"
#include "tests/support/nested_x_client.h"
#include "tests/support/x11_desk.h"
// Last: they bring Xlib's macros.
#include "native/notch/testing/PanelOnX11.h"
#include <X11/Xproto.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/record.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::NestedDesktop;
using mirel::testing::waitFor;

constexpr int kWidth = testing::InAWaylandSession::kWidth;
// The open widget's prompt row, at the top of the screen.
constexpr QPoint kField{kWidth / 2 - 40, 55};
// Low on the screen, over the session's X client.
constexpr QPoint kDeskSpot = testing::FromTheSessionsXClient::kDeskSpot;

// The questions for the pointer's place (core QueryPointer and XInput 2's
// XIQueryPointer) one client sends an X server, counted through RECORD
// for as long as it lives.
class PointerQuestions {
public:
    // `client`: any resource of the client's (one of its windows).
    PointerQuestions(const std::string& display, XID client)
        : control_(XOpenDisplay(display.c_str()))
        , data_(XOpenDisplay(display.c_str()))
    {
        int major = 0, minor = 0;
        if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor))
            return;
        int inputOpcode = 0, event = 0, error = 0;
        XQueryExtension(control_, "XInputExtension", &inputOpcode, &event, &error);
        XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
        ranges[0]->core_requests = {X_QueryPointer, X_QueryPointer};
        ranges[1]->ext_requests.ext_major = {static_cast<unsigned char>(inputOpcode), static_cast<unsigned char>(inputOpcode)};
        ranges[1]->ext_requests.ext_minor = {X_XIQueryPointer, X_XIQueryPointer};
        XRecordClientSpec spec = client;
        context_ = XRecordCreateContext(control_, 0, &spec, 1, ranges, inputOpcode ? 2 : 1);
        XFree(ranges[0]);
        XFree(ranges[1]);
        XSync(control_, False);
        if (!context_)
            return;
        recording_ = std::thread([this] { XRecordEnableContext(data_, context_, &PointerQuestions::heard, reinterpret_cast<XPointer>(this)); });
        // Recording once the server answers the start (a question sent
        // before it would go uncounted).
        started_ = waitFor([this] { return begun_.load(); }, 10s);
    }
    ~PointerQuestions()
    {
        if (recording_.joinable()) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            recording_.join();
        }
        if (context_)
            XRecordFreeContext(control_, context_);
        if (data_)
            XCloseDisplay(data_);
        if (control_)
            XCloseDisplay(control_);
    }
    bool recording() const { return started_; }
    int count() const { return count_; }

private:
    static void heard(XPointer self, XRecordInterceptData* data)
    {
        auto* questions = reinterpret_cast<PointerQuestions*>(self);
        if (data->category == XRecordStartOfData)
            questions->begun_ = true;
        else if (data->category == XRecordFromClient)
            ++questions->count_;
        XRecordFreeData(data);
    }

    Display* control_;
    Display* data_;
    XRecordContext context_ = 0;
    std::thread recording_;
    std::atomic<bool> begun_{false};
    std::atomic<int> count_{0};
    bool started_ = false;
};

// The X client has the keyboard, so the double tap reaches Xwayland.
class NotchHoverInAWaylandDesktop : public testing::FromTheSessionsXClient {
protected:
    // The widget's window while it shows.
    std::optional<::Window> panelWindow()
    {
        auto panel = testing::findPanel(display_, DefaultRootWindow(display_));
        return panel ? std::optional<::Window>(panel->window) : std::nullopt;
    }
    bool closeButtonShown() { return !testing::windowsTitled(display_, "Close Mirel", 1).empty(); }
    bool openByDoubleTap()
    {
        return doubleTapUntil([&] { return panelWindow().has_value(); });
    }
    // Two rounds of the pointer coming over the prompt row (the close button
    // shows) and leaving for the desk spot (it goes, where `buttonGoes`),
    // each followed by `rest` in which the widget must ask nothing.
    void hoverRounds(PointerQuestions& questions, bool buttonGoes, std::chrono::milliseconds rest)
    {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            movePointer(kDeskSpot, kField);
            EXPECT_TRUE(waitFor([&] { return closeButtonShown(); }, 5s)) << "the close button did not show";
            EXPECT_GT(questions.count(), 0) << "the widget never asked where the pointer is over it";
            // Straight off the widget, its first step well below it.
            movePointer(kField, kDeskSpot);
            if (buttonGoes) {
                EXPECT_TRUE(waitFor([&] { return !closeButtonShown(); }, 5s)) << "the close button stayed";
            }
            // At rest, the pointer over another window: a few seconds of
            // real time without a question (60 a second before).
            std::this_thread::sleep_for(300ms); // the frame after the exit
            int before = questions.count();
            std::this_thread::sleep_for(rest);
            EXPECT_EQ(questions.count(), before) << "the open widget at rest asked where the pointer is";
            EXPECT_TRUE(panelWindow()) << "the widget closed";
        }
    }
    // The pointer from `from` to `to` in a few steps, as a hand moves it.
    void movePointer(QPoint from, QPoint to)
    {
        constexpr int kSteps = 6;
        for (int step = 1; step <= kSteps; ++step) {
            QPoint at = from + (to - from) * step / kSteps;
            keyboard_->movePointer(at.x(), at.y());
            std::this_thread::sleep_for(20ms);
        }
    }
};

TEST_P(NotchHoverInAWaylandDesktop, TheCloseButtonFollowsThePointerAndTheOpenWidgetAtRestAsksNothing)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap()) << "the widget did not open";
    auto panel = panelWindow();
    ASSERT_TRUE(panel);
    PointerQuestions questions(session_->xwaylandDisplay(), *panel);
    if (!questions.recording())
        GTEST_SKIP() << "this Xwayland records no requests";

    hoverRounds(questions, true, 3s);
}

// The pointer leaves the widget straight onto a Wayland window: the X
// server keeps the place it last saw, over the widget, where asking it
// found the pointer still. KWin tells Xwayland the pointer left, and the
// close button goes. GNOME Shell 43 tells it nothing then (the widget's
// window hears no exit): there the button stays until the pointer comes
// over an X window, as it always did; either way the widget at rest asks
// nothing.
TEST_P(NotchHoverInAWaylandDesktop, TheCloseButtonGoesWhenThePointerLeavesOntoAWaylandWindow)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    ASSERT_TRUE(openByDoubleTap()) << "the widget did not open";
    std::optional<mirel::testing::ChildHarness> wayland;
    std::string typed;
    ASSERT_TRUE(testing::startWaylandWindow(*session_, wayland, typed, display_, desk_->below(), *keyboard_, kDeskSpot));
    auto panel = panelWindow();
    ASSERT_TRUE(panel) << "the widget closed on the click on the Wayland window";
    PointerQuestions questions(session_->xwaylandDisplay(), *panel);
    if (!questions.recording())
        GTEST_SKIP() << "this Xwayland records no requests";

    hoverRounds(questions, GetParam() != NestedDesktop::Kind::GnomeShell, 2s);
}

INSTANTIATE_TEST_SUITE_P(Compositors, NotchHoverInAWaylandDesktop,
    ::testing::Values(NestedDesktop::Kind::Kwin, NestedDesktop::Kind::GnomeShell), mirel::testing::desktopName);

} // namespace
} // namespace mirel::notch
