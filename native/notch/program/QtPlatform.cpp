/*
 * Gives the controller Qt's view of the desktop: one ScreenInfo per screen with the primary
 * marked, the cursor position, the left button's state, and delayed work on the event loop. A
 * notch given through the test hook goes to the primary screen alone.
 */
#include "native/notch/program/QtPlatform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

#include "common/test_hooks.h"

namespace mirel::notch {

std::vector<ScreenInfo> qtScreens()
{
    std::vector<ScreenInfo> screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The hook is read and parsed once, on the first call; later changes to it go unseen.
    static const std::optional<NotchOverride> testNotch = [] {
        const char* value = mirel::test_hooks::read(mirel::test_hooks::kNotch);
        return value ? parseNotchOverride(value) : std::nullopt;
    }();
    for (const QScreen* screen : QGuiApplication::screens()) {
        QRect geometry = screen->geometry();
        // Screens of a PC have no notch: no top safe area, no auxiliary areas.
        screens.push_back({.frame = {double(geometry.x()), double(geometry.y()), double(geometry.width()),
                               double(geometry.height())},
            .scale = screen->devicePixelRatio(),
            .primary = screen == primary});
        // Other screens keep the inset and auxiliary widths the struct starts with.
        if (testNotch && screen == primary) {
            screens.back().topSafeInset = testNotch->topSafeInset;
            screens.back().auxiliaryTopLeftWidth = testNotch->auxiliaryTopLeftWidth;
            screens.back().auxiliaryTopRightWidth = testNotch->auxiliaryTopRightWidth;
        }
    }
    return screens;
}

Point qtPointer()
{
    QPoint position = QCursor::pos();
    return {double(position.x()), double(position.y())};
}

bool qtLeftButtonDown()
{
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void QtScheduler::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    // Tied to context_, the timer is dropped if that object is destroyed before it fires; a
    // precise timer keeps the delay to the millisecond.
    QTimer::singleShot(delay, Qt::PreciseTimer, context_, std::move(work));
}

} // namespace mirel::notch
