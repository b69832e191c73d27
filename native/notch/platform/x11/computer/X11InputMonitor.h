#pragma once
// The user's own keys, buttons and wheel on the whole desktop, as the raw
// input watch hears them. Raw events name the slave device they come
// from, so input from our own XTEST devices is marked synthetic. Raw
// events also reach us whichever window they go to: a key is this
// program's own when one of its windows holds the keyboard, a button when
// the pointer is over one of them. Presses of modifier keys alone are not
// reported: they change nothing on the desktop.

#include <functional>
#include <memory>
#include <set>

#include "common/async/subscribers.h"
#include "native/notch/computer/ComputerPlatform.h"

namespace mirel::notch {

class X11RawInputWatch;
struct X11RawEvent;

class X11InputMonitor final : public InputMonitor {
public:
    // Whether an X window is one of this program's top-level windows.
    using OwnWindow = std::function<bool(unsigned long window)>;

    // None when the watch's server stops raw events during grabs (before
    // XInput 2.1): a menu or a dragged window would hide the user from us.
    // `watch` outlives the monitor.
    static std::unique_ptr<X11InputMonitor> start(X11RawInputWatch& watch, std::set<int> ownDevices,
        OwnWindow ownWindow);
    X11InputMonitor(const X11InputMonitor&) = delete;
    X11InputMonitor& operator=(const X11InputMonitor&) = delete;

    std::shared_ptr<void> watch(Handler handler) override;

private:
    X11InputMonitor(X11RawInputWatch& watch, std::set<int> ownDevices, OwnWindow ownWindow);
    void heard(const X11RawEvent& event);

    X11RawInputWatch& watch_;
    std::set<int> ownDevices_;
    OwnWindow ownWindow_;
    mirel::Subscribers<UserInput> handlers_;
    std::shared_ptr<void> listening_;
};

} // namespace mirel::notch
