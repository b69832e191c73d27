#pragma once
// Windows as the shell tracks them, and the events it hands to the
// window-event handlers. A close request can be vetoed by a handler; a page
// reload tells that the window's page lost its state and loads afresh; and
// the page's listening, that it hears an event (named) again.

#include <string>
#include <utility>

namespace mirel_desktop_lib::shell {

struct WindowState {
    std::string label;
    bool visible = false;
};

class WindowEvent {
public:
    enum class Kind { CloseRequested, Destroyed, PageReloaded, PageListens };

    explicit WindowEvent(Kind kind, std::string listened = {})
        : kind_(kind)
        , listened_(std::move(listened))
    {
    }
    Kind kind() const { return kind_; }
    // For PageListens: the event the page listens to.
    const std::string& listened() const { return listened_; }
    void prevent_close() { closePrevented_ = true; }
    bool close_prevented() const { return closePrevented_; }

private:
    Kind kind_;
    std::string listened_;
    bool closePrevented_ = false;
};

} // namespace mirel_desktop_lib::shell
