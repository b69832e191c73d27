#pragma once
// The "Software Update" window as the menu state sees it. The state decides
// when it shows, and owns it once made (it is made on first use and only
// hidden afterwards); the program makes a Qt window, tests a recorder.

namespace mirel::notch {

class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;
    // Makes the window visible (centred the first time).
    virtual void show() = 0;
    // Brings it to the front and asks for the keyboard; a window manager
    // may refuse the focus.
    virtual void raise() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
};

} // namespace mirel::notch
