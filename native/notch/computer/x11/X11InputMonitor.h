#pragma once
// The user's own keys, buttons and wheel on the whole desktop, through
// XInput2 raw events on a display connection of its own (read on the main
// thread when it has something to read). Raw events name the slave device
// they come from, so input from our own XTEST devices is marked synthetic.
// Raw events also reach us whichever window they go to: a key is this
// program's own when one of its windows holds the keyboard, a button when
// the pointer is over one of them. Presses of modifier keys alone are not
// reported: they change nothing on the desktop.

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "native/notch/computer/ComputerPlatform.h"

namespace mirel::notch {

class X11InputMonitor final : public InputMonitor {
public:
    // Whether an X window is one of this program's top-level windows.
    using OwnWindow = std::function<bool(unsigned long window)>;

    // None without an X display or without XInput 2.2.
    static std::unique_ptr<X11InputMonitor> start(std::set<int> ownDevices, OwnWindow ownWindow);
    ~X11InputMonitor() override;
    X11InputMonitor(const X11InputMonitor&) = delete;
    X11InputMonitor& operator=(const X11InputMonitor&) = delete;

    std::shared_ptr<void> watch(Handler handler) override;

private:
    struct Connection;
    explicit X11InputMonitor(std::unique_ptr<Connection> connection);
    void drain();

    std::unique_ptr<Connection> connection_;
    // Alive while the monitor is: a token dropped after it does nothing.
    std::shared_ptr<std::map<int, Handler>> handlers_;
    int next_ = 0;
};

} // namespace mirel::notch
