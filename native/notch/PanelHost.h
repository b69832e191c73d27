#pragma once
// What the controller needs of the widget's window and of the window
// system around it: showing, hiding and fading the panel, its frame, the
// keyboard, and the application that was in front before the widget opened.

#include <cstdint>
#include <optional>
#include <string>

#include "native/notch/Geometry.h"

namespace mirel::notch {

// Identifies another application's window to return to.
using ApplicationToken = std::uint64_t;

class PanelHost {
public:
    virtual ~PanelHost() = default;

    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;
    // True: clicks pass through the panel to the windows below.
    virtual void setIgnoresMouseEvents(bool ignore) = 0;
    virtual bool ignoresMouseEvents() const = 0;
    virtual bool isVisible() const = 0;
    // Shows the panel in front without activating anything.
    virtual void showInFront() = 0;
    // Hides the panel; it lets go of the keyboard it held.
    virtual void putAway() = 0;
    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // Lays the content out at once, before the panel is shown.
    virtual void layoutNow() = 0;
    // Gives the panel the keyboard and makes this program the active one.
    virtual void takeKeyboard() = 0;
    // No text field keeps the keyboard (Return and Escape act on the review).
    virtual void clearTextFocus() = 0;
    // Closes the open menus (the tray's, the right-click ones) at once.
    virtual void closeOpenMenus() = 0;
    // The desktop's launch `startupId` is over: the widget shows for it.
    virtual void endLaunch(const std::string& startupId) = 0;

    // The application in front, none when none is; `isThisProgram` tells
    // whether that is the widget program itself.
    struct Frontmost {
        ApplicationToken token = 0;
        bool isThisProgram = false;
    };
    virtual std::optional<Frontmost> frontmostApplication() const = 0;
    virtual bool programIsActive() const = 0;
    virtual void activate(ApplicationToken application) = 0;
    // A menu of ours that held the keyboard closed with nothing chosen:
    // `application`, the window the user was in, gets the keyboard back
    // where the desktop does not hand it back by itself.
    virtual void returnKeyboardAfterMenu(ApplicationToken application) = 0;
};

} // namespace mirel::notch
