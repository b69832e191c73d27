#include "native/notch/platform/x11/computer/X11Desktop.h"

#include <X11/Xatom.h>

#include "native/notch/platform/x11/X11Access.h"

// After Xlib, which it builds on.
#include <X11/extensions/Xrandr.h>

namespace mirel::notch {

std::unique_ptr<X11Desktop> X11Desktop::open()
{
    Display* display = XOpenDisplay(nullptr);
    return display ? std::unique_ptr<X11Desktop>(new X11Desktop(display)) : nullptr;
}

X11Desktop::X11Desktop(Display* display)
    : display_(display)
{
    int event = 0;
    int error = 0;
    randr_ = XRRQueryExtension(display_, &event, &error);
}

X11Desktop::~X11Desktop()
{
    XCloseDisplay(display_);
}

std::optional<MainDisplay> X11Desktop::mainDisplay()
{
    Window root = DefaultRootWindow(display_);
    int screen = DefaultScreen(display_);
    MainDisplay whole{.id = 0,
        .bounds = {0, 0, double(DisplayWidth(display_, screen)), double(DisplayHeight(display_, screen))}};
    if (!randr_)
        return whole;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    if (!resources)
        return whole;
    RROutput primary = XRRGetOutputPrimary(display_, root);
    std::optional<MainDisplay> found;
    auto lit = [&](RROutput output) -> std::optional<MainDisplay> {
        XRROutputInfo* info = XRRGetOutputInfo(display_, resources, output);
        if (!info)
            return std::nullopt;
        std::optional<MainDisplay> display;
        if (info->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, info->crtc)) {
                if (crtc->width && crtc->height)
                    display = MainDisplay{.id = std::uint32_t(output),
                        .bounds = {double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)}};
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
        return display;
    };
    if (primary)
        found = lit(primary);
    for (int i = 0; !found && i < resources->noutput; ++i)
        found = lit(resources->outputs[i]);
    XRRFreeScreenResources(resources);
    return found ? found : whole;
}

std::optional<Application> X11Desktop::frontmost()
{
    auto window = propertyValue(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!window || !*window)
        return std::nullopt;
    auto pid = propertyValue(display_, Window(*window), "_NET_WM_PID", XA_CARDINAL);
    return Application{.pid = pid_t(pid.value_or(0)), .window = *window};
}

void X11Desktop::activate(const Application& application)
{
    // Asking the window manager, as a pager would; without one nobody reads it.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(application.window);
    event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: obeyed without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
        &event);
    XFlush(display_);
}

} // namespace mirel::notch
