// The widget and one of the program's dialogs on a real X server without a
// window manager: the widget leaves the screen while the dialog shows, comes
// back when it closes, and for the settling time after that takes the
// keyboard back from any window that got it, on the clock it is given.

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>

#include <chrono>
#include <thread>

#include "common/time/clock.h"
#include "native/notch/Controller.h"
#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/platform/x11/X11ActiveWindow.h"
#include "native/notch/program/DialogStepAside.h"
#include "native/notch/program/PanelWindow.h"
#include "native/notch/program/QtPlatform.h"
#include "native/notch/testing/ApplicationOnXvfb.h"
#include "native/notch/testing/QtEventsUntil.h"
#include "native/notch/view/Theme.h"

// Last: Xlib's macros would rename what Qt's headers declare.
#include <X11/Xlib.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::runUntil;
using nlohmann::json;

// Another program's window, on its own connection, that takes the
// keyboard when told to.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display) : display_(XOpenDisplay(display.c_str()))
    {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 200, 0, 0, 0);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~OtherProgram()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    bool ok() const { return display_ != nullptr; }
    void takeKeyboard()
    {
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
    }
    bool hasKeyboard()
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }

private:
    Display* display_;
    ::Window window_ = 0;
};

TEST(DialogStepAside, TheWidgetStepsAsideAndKeepsTheKeyboardForTheSettlingTimeOfItsClock)
{
    auto onXvfb = testing::ApplicationOnXvfb::start();
    if (!onXvfb)
        GTEST_SKIP() << "Xvfb is not available";
    OtherProgram other(onXvfb->display());
    ASSERT_TRUE(other.ok());

    mirel::ManualClock clock;
    auto platform = DesktopPlatform::choose();
    PanelWindow panel(*platform);
    QtScheduler scheduler(&panel);
    Controller controller(ControllerPeers{
        .emit = [](const json&) {},
        .clock = &clock,
        .scheduler = &scheduler,
        .panel = &panel,
        .screens = [] { return std::vector<ScreenInfo>{{.frame = {0, 0, 1280, 800}, .primary = true}}; },
        .pointer = [] { return Point{-100, -100}; },
        .leftButtonDown = [] { return false; },
        .accessibilityTrusted = [] { return true; },
        .showAbout = [](const std::string&) {},
    });
    Theme theme = Theme::standard();
    theme.reduceMotion = true;
    panel.attach(controller, theme);
    DialogStepAside stepAside(panel, controller, clock);
    auto* settling = stepAside.findChild<QTimer*>(QLatin1String(DialogStepAside::kSettlingTimer));
    ASSERT_TRUE(settling);
    controller.launch();
    // A chat model: without one the widget does not open.
    controller.receive({{"type", "config"}, {"agents", json::array({{{"id", "a1"}, {"name", "Mirel"}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}, {"size", "1 GB"}}})}});
    controller.open(true);
    ASSERT_TRUE(runUntil([&] { return panel.isVisible(); })) << "the widget did not open";
    auto window = ApplicationToken(panel.internalWinId());

    QDialog dialog;
    dialog.resize(300, 200);
    dialog.show();
    EXPECT_TRUE(runUntil([&] { return !panel.isVisible(); })) << "the widget stayed above the dialog";
    dialog.hide();
    ASSERT_TRUE(runUntil([&] { return panel.isVisible() && settling->isActive(); }))
        << "the widget did not come back to settle when the dialog closed";
    EXPECT_TRUE(controller.state().expanded);

    // Inside the settling time, as long as it lasts on the widget's clock,
    // a window that gets the keyboard loses it to the widget.
    for (auto passed : {0ms, 1499ms}) {
        clock.advance(passed);
        other.takeKeyboard();
        EXPECT_TRUE(runUntil([&] { return holdsInputFocus(window); }))
            << "the widget left the keyboard to another window " << passed.count() << " ms after the dialog closed";
        EXPECT_TRUE(settling->isActive()) << passed.count() << " ms";
    }

    // Once the clock has passed the settling time the widget stops at its
    // next look, and the keyboard stays where it went.
    int looks = 0;
    QObject::connect(settling, &QTimer::timeout, [&looks] { ++looks; });
    clock.advance(1ms);
    ASSERT_TRUE(runUntil([&] { return !settling->isActive() || looks > 2; }));
    EXPECT_FALSE(settling->isActive()) << "the settling time outlasts the widget's clock";
    other.takeKeyboard();
    EXPECT_TRUE(other.hasKeyboard());
    panel.detach();
}

} // namespace
} // namespace mirel::notch
