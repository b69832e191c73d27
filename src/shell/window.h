#pragma once
// Windows as the shell tracks them, and the events it hands to the
// window-event handlers. A close request can be vetoed by a handler; a page
// reload tells that the window's page lost its state and loads afresh.

#include <string>

namespace mirel_desktop_lib::shell {

struct WindowState {
    std::string label;
    bool visible = false;
};

class WindowEvent {
public:
    enum class Kind { CloseRequested, Destroyed, PageReloaded };

    explicit WindowEvent(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    void prevent_close() { closePrevented_ = true; }
    bool close_prevented() const { return closePrevented_; }

private:
    Kind kind_;
    bool closePrevented_ = false;
};

} // namespace mirel_desktop_lib::shell
