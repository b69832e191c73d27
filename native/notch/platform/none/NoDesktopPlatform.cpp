/*
 * Gives the platform without X a keyboard that only asks Qt to activate the window and answers
 * every other question with "no" or "nothing". Its input source listens to nothing, holds no keys
 * and offers an empty computer-use platform.
 */
#include "native/notch/platform/none/NoDesktopPlatform.h"

#include <QObject>
#include <QWidget>

namespace mirel::notch {
namespace {

// Qt's own activation, and nothing to hand back or follow.
class QtWindowKeyboard final : public WindowKeyboard {
public:
    // Holds a reference, so the window must outlive this keyboard.
    explicit QtWindowKeyboard(QWidget& window) : window_(window) {}

    void take() override { window_.activateWindow(); }
    void release() override {}
    // True, since Qt's own activation is the only thing that moves the keys here.
    bool activeWindowTells() const override { return true; }
    bool answersPresses() const override { return false; }
    void pressedOutside(const std::vector<ApplicationToken>&) override {}
    bool pressOnWindowTakesIt() const override { return false; }
    std::vector<ApplicationToken> helperWindows() const override { return {}; }
    void giveBackAfterMenu(ApplicationToken) override {}
    bool mayLoseItAfterDialogs() const override { return false; }
    void takeBackFromOthers() override {}

private:
    QWidget& window_;
};

class NoDesktopInput final : public DesktopInput {
public:
    // A null handle: the listener is never called, and dropping the handle releases nothing.
    std::shared_ptr<void> listen(DesktopListener) override { return nullptr; }
    KeysDown keysDown() const override { return {}; }
    ComputerPlatform computer() override { return {}; }
};

} // namespace

std::unique_ptr<WindowKeyboard> NoDesktopPlatform::keyboardFor(QWidget& window)
{
    return std::make_unique<QtWindowKeyboard>(window);
}

std::unique_ptr<DesktopInput> NoDesktopPlatform::openInput()
{
    return std::make_unique<NoDesktopInput>();
}

} // namespace mirel::notch
