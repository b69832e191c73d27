// Qt before Xlib: Xlib's macros (None, KeyPress, FocusIn) would rename
// words of Qt's headers.
#include <QApplication>
#include <QWidget>

#include "native/notch/platform/x11/X11TapKeys.h"

#include "native/notch/platform/x11/X11Access.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// Longer than any tap (0.4 s): a second press still down by then makes no
// double tap.
constexpr auto kLongestHold = 500ms;

} // namespace

X11TapKeys::X11TapKeys(QWidget& window) : window_(window)
{
    limit_.setSingleShot(true);
    QObject::connect(&limit_, &QTimer::timeout, this, [this] {
        if (phase_ != Phase::Holding)
            return;
        end(false);
        phase_ = Phase::Spent;
    });
}

X11TapKeys::~X11TapKeys()
{
    if (phase_ == Phase::Holding)
        end(false);
}

void X11TapKeys::hold()
{
    Display* display = qtDisplay();
    // Where the keys come here anyway there is nothing to hold, and a menu
    // of ours keeps the grab it has.
    if (!display || phase_ != Phase::Idle || (window_.isVisible() && window_.isActiveWindow())
        || QApplication::activePopupWidget())
        return;
    // Told first: the keyboard may be frozen from the grab's request on,
    // and nothing of this program may run after it.
    if (told_)
        told_(true);
    const bool frozen = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeSync,
                            CurrentTime)
        == GrabSuccess;
    XFlush(display);
    if (!frozen) {
        if (told_)
            told_(false);
        phase_ = Phase::Spent;
        return;
    }
    phase_ = Phase::Holding;
    limit_.start(kLongestHold);
}

void X11TapKeys::opened(bool replaced)
{
    if (phase_ != Phase::Holding)
        return;
    if (replaced)
        end(true);
    else
        giveToWindow();
    phase_ = Phase::Spent;
}

void X11TapKeys::giveToWindow()
{
    limit_.stop();
    Display* display = qtDisplay();
    if (display) {
        // The same client's grab replaces the hold and thaws the keyboard:
        // the server reports what it kept to the window, in order, as the
        // keys it reports from then on.
        const auto window = ::Window(window_.winId());
        const bool taken = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        XUngrabKeyboard(display, CurrentTime);
        // The focus follows in the same batch of requests, with no round
        // trip between (the window is on the screen, as its grab says): a
        // key the server takes between the two goes where the focus was.
        if (taken)
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XFlush(display);
    }
    if (told_)
        told_(false);
}

void X11TapKeys::underway(bool underway)
{
    if (underway) {
        hold();
        return;
    }
    if (phase_ == Phase::Holding)
        end(false);
    phase_ = Phase::Idle;
}

void X11TapKeys::letGo()
{
    if (phase_ != Phase::Holding)
        return;
    end(false);
    phase_ = Phase::Spent;
}

void X11TapKeys::end(bool replaced)
{
    limit_.stop();
    // Replaced, the window's own grab has the keyboard already, and ending
    // a grab here would end that one.
    Display* display = qtDisplay();
    if (!replaced && display) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    if (told_)
        told_(false);
}

} // namespace mirel::notch
