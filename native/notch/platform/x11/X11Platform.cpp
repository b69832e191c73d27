#include "native/notch/platform/x11/X11Platform.h"

#include <QWidget>

#include "native/notch/platform/x11/X11ActiveWindow.h"
#include "native/notch/platform/x11/X11CompositorWatch.h"
#include "native/notch/platform/x11/X11ReservedStrip.h"
#include "native/notch/platform/x11/X11StartupNotification.h"
#include "native/notch/platform/x11/X11TapKeys.h"
#include "native/notch/platform/x11/X11TaskbarHint.h"
#include "native/notch/platform/x11/X11WindowShape.h"
#include "native/notch/platform/x11/computer/X11DesktopInput.h"

namespace mirel::notch {
namespace {

// The keyboard on X11: asked of the X server. Without a window manager
// nobody moves it on a click, so the widget follows the presses itself;
// under one, the manager may give it to a window of its own after a dialog
// of ours or a menu closed.
class X11WindowKeyboard final : public WindowKeyboard {
public:
    explicit X11WindowKeyboard(QWidget& window) : window_(window), tapKeys_(window) {}

    void take() override
    {
        // The keys held since the double tap's second press are the
        // window's, and the hold ends before the focus moves.
        tapKeys_.opened();
        window_.activateWindow();
        // Qt stamps its request for the focus with the time of the last
        // event it heard, and the server ignores a request older than the
        // focus's last move: after a click on another window, which moved
        // the focus while Qt heard nothing newer, the double tap would come
        // to nothing. The server's own time is never too old.
        takeInputFocus(ApplicationToken(window_.internalWinId()));
    }
    void release() override { tapKeys_.letGo(); }
    bool activeWindowTells() const override { return true; }
    bool answersPresses() const override { return !readActiveWindowFacts().windowManager; }
    void pressedOutside(const std::vector<ApplicationToken>& ours) override
    {
        giveKeyboardToWindowUnderPointer(ours);
    }
    bool pressOnWindowTakesIt() const override { return false; }
    std::vector<ApplicationToken> helperWindows() const override { return {}; }
    // The menu took the keyboard out of the window manager's hands, and a
    // manager may keep it when the menu goes (xfwm4 gives it to a window
    // of its own).
    void giveBackAfterMenu(ApplicationToken application) override { requestActivation(application); }
    bool mayLoseItAfterDialogs() const override { return true; }
    void takeBackFromOthers() override
    {
        auto window = ApplicationToken(window_.internalWinId());
        if (!holdsInputFocus(window))
            takeInputFocus(window);
    }

    void holdKeysForTap(bool underway) override { tapKeys_.underway(underway); }
    void tellHolds(std::function<void(bool held)> told) override { tapKeys_.tellHolds(std::move(told)); }

private:
    QWidget& window_;
    X11TapKeys tapKeys_;
};

} // namespace

std::unique_ptr<WindowKeyboard> X11Platform::keyboardFor(QWidget& window)
{
    return std::make_unique<X11WindowKeyboard>(window);
}

void X11Platform::setInputShape(QWidget& window, const std::optional<QRegion>& shape)
{
    notch::setInputShape(window, shape);
}

void X11Platform::setBoundingShape(QWidget& window, const std::optional<QRegion>& shape)
{
    notch::setBoundingShape(window, shape);
}

bool X11Platform::watchCompositor(QObject& context, std::function<void(bool compositing)> changed)
{
    auto* watch = X11CompositorWatch::start(context, std::move(changed));
    return watch && watch->running();
}

std::optional<PanelHost::Frontmost> X11Platform::frontmostApplication(const std::vector<ApplicationToken>& ours) const
{
    return frontmostFromFacts(readActiveWindowFacts(), ours);
}

void X11Platform::activate(ApplicationToken application)
{
    requestActivation(application);
}

void X11Platform::endLaunch(QWidget& window, const std::string& startupId)
{
    notch::endLaunch(window.winId(), startupId);
}

void X11Platform::keepOutOfTaskbar(QWidget& window)
{
    notch::keepOutOfTaskbar(window);
}

void X11Platform::keepAbove(QWidget& window)
{
    if (!keepAbove_)
        keepAbove_.emplace();
    keepAbove_->watch(window);
}

void X11Platform::reserveStripAbove(QWidget& window)
{
    notch::reserveStripAbove(window);
}

std::unique_ptr<QObject> X11Platform::holdKeyboardForMenu(QWidget&, bool)
{
    // The menu's own grab takes the keyboard, and a click outside it, which
    // the grab hears, closes it.
    return nullptr;
}

std::unique_ptr<DesktopInput> X11Platform::openInput()
{
    return std::make_unique<X11DesktopInput>();
}

} // namespace mirel::notch
