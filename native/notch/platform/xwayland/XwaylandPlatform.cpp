#include "native/notch/platform/xwayland/XwaylandPlatform.h"

#include <QWidget>

#include "native/notch/platform/x11/X11TapKeys.h"
#include "native/notch/platform/xwayland/XwaylandKeyboard.h"
#include "native/notch/platform/xwayland/XwaylandMenuPanel.h"

namespace mirel::notch {
namespace {

// The keyboard held by XwaylandKeyboard. The compositor moves it on
// presses that X never hears of, so the widget answers every press it
// hears, and hands it back by itself once a menu's hold on it ends.
class XwaylandWindowKeyboard final : public WindowKeyboard {
public:
    explicit XwaylandWindowKeyboard(QWidget& window) : window_(window), keyboard_(window), tapKeys_(window) {}

    void take() override
    {
        // Under KWin and GNOME Shell the focus request is what loses the
        // keyboard (KWin then sends Xwayland no key at all): the hold alone
        // takes it there.
        keyboard_.hold();
        // The keys held since the double tap's second press are the
        // window's: its own grab, on the same connection, took the hold's
        // place, and the server gives them to it as typed. Without that
        // grab the hold ends, and they go where X's focus is: asking X for
        // the focus here would lose the keyboard.
        if (keyboard_.grabbed())
            tapKeys_.opened(true);
        else
            tapKeys_.letGo();
        if (!keyboard_.replacesFocusRequest())
            window_.activateWindow();
    }
    void release() override
    {
        tapKeys_.letGo();
        keyboard_.release();
    }
    bool activeWindowTells() const override { return false; }
    bool answersPresses() const override { return true; }
    void pressedOutside(const std::vector<ApplicationToken>&) override
    {
        if (keyboard_.held())
            keyboard_.release();
    }
    bool pressOnWindowTakesIt() const override { return true; }
    std::vector<ApplicationToken> helperWindows() const override
    {
        if (unsigned long anchor = keyboard_.anchorWindow())
            return {ApplicationToken(anchor)};
        return {};
    }
    void giveBackAfterMenu(ApplicationToken) override {}
    // The compositor decides, and the widget holds the keyboard by a grab.
    bool mayLoseItAfterDialogs() const override { return false; }
    void takeBackFromOthers() override {}
    void holdKeysForTap(bool underway) override
    {
        tapKeys_.underway(underway);
        // After the hold ends, so that its keys go where they were typed.
        keyboard_.prepare(underway && tapKeys_.holding());
    }
    void tellHolds(std::function<void(bool held)> told) override { tapKeys_.tellHolds(std::move(told)); }

private:
    QWidget& window_;
    XwaylandKeyboard keyboard_;
    X11TapKeys tapKeys_;
};

} // namespace

std::unique_ptr<WindowKeyboard> XwaylandPlatform::keyboardFor(QWidget& window)
{
    return std::make_unique<XwaylandWindowKeyboard>(window);
}

std::unique_ptr<QObject> XwaylandPlatform::holdKeyboardForMenu(QWidget& menu, bool unlessTheKeysComeHere)
{
    return std::make_unique<XwaylandMenuPanel>(
        menu, unlessTheKeysComeHere ? XwaylandMenuPanel::Hold::UnlessTheKeysComeHere : XwaylandMenuPanel::Hold::Always);
}

} // namespace mirel::notch
