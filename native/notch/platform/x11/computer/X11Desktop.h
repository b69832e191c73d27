#pragma once
// The main display and the frontmost application on X11. The main display
// is the primary RandR output (the first lit one when none is primary, the
// whole screen without RandR); the frontmost application is the window
// manager's active window and the process that owns it. Without a window
// manager there is no frontmost application.

#include <memory>

#include "native/notch/computer/ComputerPlatform.h"

typedef struct _XDisplay Display;

namespace mirel::notch {

class X11Desktop final : public DisplaySource, public ApplicationSwitcher {
public:
    // None without an X display.
    static std::unique_ptr<X11Desktop> open();
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    std::optional<MainDisplay> mainDisplay() override;
    std::optional<Application> frontmost() override;
    void activate(const Application& application) override;

private:
    explicit X11Desktop(Display* display);
    Display* display_;
    bool randr_ = false;
};

} // namespace mirel::notch
