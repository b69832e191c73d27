// First: Xlib's macros would break gtest's own names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/nested_x_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace mirel::testing {

using namespace std::chrono_literals;

// The outer server is made exactly `size` so the compositor's single output fills its screen. When
// the compositor fails, `outer` is left running and `session` is null; the caller owns both either
// way.
std::string startNestedDesktop(NestedDesktop::Kind kind, NestedDesktop::Size size,
    std::unique_ptr<XvfbServer>& outer, std::unique_ptr<NestedDesktop>& session)
{
    outer = XvfbServer::start({{size.width, size.height}});
    if (!outer)
        return "Xvfb is not available";
    std::string failure;
    session = NestedDesktop::start(kind, outer->display(), size, failure);
    if (!session)
        return std::string(NestedDesktop::name(kind)) + " could not start here: " + failure;
    return {};
}

// gtest accepts only letters, digits and underscores in parameter names, so the desktop's spaced
// name is squeezed together.
std::string desktopName(const ::testing::TestParamInfo<NestedDesktop::Kind>& desktop)
{
    std::string name = NestedDesktop::name(desktop.param);
    std::erase(name, ' ');
    return name;
}

// XAUTHORITY is set for the whole process before either Xwayland connection opens, because Xlib
// reads the authority file from the environment at connect time.
void openTheSessionsXClient(const NestedDesktop& session, const std::string& outerDisplay,
    std::optional<X11Desk>& keyboard, std::optional<X11Desk>& desk, Display*& display)
{
    keyboard.emplace(outerDisplay, X11Desk::Surface::NoWindow);
    ASSERT_TRUE(keyboard->ok());
    for (auto& [name, value] : session.clientEnvironment()) {
        if (name == "XAUTHORITY")
            ::setenv("XAUTHORITY", value.c_str(), 1);
    }
    desk.emplace(session.xwaylandDisplay());
    ASSERT_TRUE(desk->ok()) << session.log();
    display = XOpenDisplay(session.xwaylandDisplay().c_str());
    ASSERT_TRUE(display);
    // Xlib's default error handler exits the process; this one ignores every error, so asking
    // about a window that has already gone does not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

// Safe to call when opening failed part-way: a null display is skipped, and the variable is reset
// so a second call does nothing.
void closeTheSessionsXClient(Display*& display)
{
    if (display)
        XCloseDisplay(display);
    display = nullptr;
    ::unsetenv("XAUTHORITY");
}

bool typedIntoTheDesk(X11Desk& keyboard, X11Desk& desk, const std::string& text)
{
    // Drains what the client already received, so only text typed from here on is matched.
    desk.typedBelow();
    keyboard.typeText(text);
    std::string typed;
    // Text can arrive over several polls, so it is accumulated and searched as a whole rather than
    // per read.
    return waitFor([&] { return (typed += desk.typedBelow()).find(text) != std::string::npos; }, 3s);
}

void keepPicture(X11Desk& screen, const std::string& folder, NestedDesktop::Kind desktop, const std::string& name)
{
    auto kept = buildDirectory() / folder;
    std::filesystem::create_directories(kept);
    screen.saveScreenshot(kept / (std::string(NestedDesktop::name(desktop)) + "-" + name + ".png"));
}

bool deskTakesTheKeyboard(X11Desk& keyboard, X11Desk& desk, int x, int y)
{
    // The click is repeated on every try because the compositor may not yet show or focus the
    // client; each try waits up to 3 s for the typed text.
    return waitFor(
        [&] {
            keyboard.click(x, y);
            return typedIntoTheDesk(keyboard, desk, "ok");
        },
        30s);
}

std::optional<unsigned long> windowProperty(Display* display, ::Window window, const char* name, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    // A length of one 32-bit unit with `count == 1` accepts exactly one value; Xlib delivers
    // format-32 data as `unsigned long`, whatever its width.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
            &count, &after, &data) == Success && data && count == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return value;
}

std::vector<CarriedIcon> windowIcons(Display* display, ::Window window)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<CarriedIcon> icons;
    // Asks for up to 1 << 22 32-bit units, enough for several large icons in one read.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False,
            XA_CARDINAL, &actual, &format, &count, &after, &data)
            != Success
        || !data || format != 32) {
        if (data)
            XFree(data);
        return icons;
    }
    // Format 32 arrives as longs: width, height, then width × height ARGB pixels, for each icon.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
        CarriedIcon icon{values[at], values[at + 1]};
        const unsigned long pixels = icon.width * icon.height;
        at += 2;
        // `count - at` cannot underflow because the loop guarantees `at <= count`. With count 5
        // and a 2×2 header, 4 pixels exceed the 3 left, so the list is cleared.
        if (icon.width == 0 || icon.height == 0 || pixels > count - at) {
            icons.clear(); // cut short
            break;
        }
        for (unsigned long pixel = 0; pixel < pixels && !icon.drawn; ++pixel)
            icon.drawn = ((values[at + pixel] >> 24) & 0xff) != 0;
        at += pixels;
        icons.push_back(icon);
    }
    XFree(data);
    return icons;
}

std::optional<std::string> windowClass(Display* display, ::Window window)
{
    XClassHint hint{};
    // XGetClassHint returns zero when the window has no WM_CLASS.
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    std::string named = std::string(hint.res_name ? hint.res_name : "") + "." + (hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return named;
}

bool activeWindowIsOf(Display* display, pid_t process)
{
    auto active = windowProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // An active window of 0 means none. A missing `_NET_WM_PID` yields an empty optional, which
    // never equals a pid.
    return active && *active
        && windowProperty(display, ::Window(*active), "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(process);
}

void askToMaximise(Display* display, ::Window window, bool maximised)
{
    XEvent state{};
    state.xclient.type = ClientMessage;
    state.xclient.window = window;
    state.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    state.xclient.format = 32;
    // Under EWMH's _NET_WM_STATE, 1 adds both states and 0 removes them.
    state.xclient.data.l[0] = maximised ? 1 : 0; // added or removed
    state.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    state.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    state.xclient.data.l[3] = 2; // as a pager asks
    // Sent to the root window with the substructure masks so the window manager receives it; the
    // flush sends it without waiting for another request.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &state);
    XFlush(display);
}

} // namespace mirel::testing
