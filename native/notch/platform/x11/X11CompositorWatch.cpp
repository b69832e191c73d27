// Qt before Xlib: Xlib's macros would rename words of Qt's headers.
#include <QCoreApplication>

#include "native/notch/platform/x11/X11CompositorWatch.h"

#include <string>

#include <xcb/xcb.h>

#include "native/notch/platform/x11/X11Access.h"
#include "native/notch/platform/x11/X11Compositor.h"

#include <X11/extensions/Xfixes.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;

// Where the server cannot tell of a new owner: looked for this often.
constexpr auto kCompositorCheck = 500ms;

Atom compositorSelection(Display* display)
{
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XInternAtom(display, name.c_str(), False);
}

} // namespace

X11CompositorWatch* X11CompositorWatch::start(QObject& context, std::function<void(bool)> changed)
{
    if (!qtDisplay())
        return nullptr;
    return new X11CompositorWatch(context, std::move(changed));
}

X11CompositorWatch::X11CompositorWatch(QObject& context, std::function<void(bool)> changed)
    : QObject(&context)
    , changed_(std::move(changed))
{
    Display* display = qtDisplay();
    int errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase_, &errorBase)) {
        // A new owner, and the owner's window or connection gone: the
        // compositing manager started or ended.
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), compositorSelection(display),
            XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                | XFixesSelectionClientCloseNotifyMask);
        XFlush(display);
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else {
        eventBase_ = -1;
        poll_ = new QTimer(this);
        poll_->setInterval(kCompositorCheck);
        QObject::connect(poll_, &QTimer::timeout, this, [this] { lookAgain(); });
        poll_->start();
    }
    // Asked after the request above: a manager that starts in between is
    // told as a change.
    running_ = compositingManagerRunning();
}

X11CompositorWatch::~X11CompositorWatch()
{
    if (told())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Every XFixes selection event of Qt's connection (the clipboard's
    // too): each a question, as rare as a new owner. Qt handles them too.
    if ((event->response_type & 0x7f) == eventBase_ + XFixesSelectionNotify)
        lookAgain();
    return false;
}

void X11CompositorWatch::lookAgain()
{
    const bool now = compositingManagerRunning();
    if (now == running_)
        return;
    running_ = now;
    changed_(now);
}

} // namespace mirel::notch
