#pragma once
// The widget's frames: what each one does and whether the next one is
// needed. A frame does only what follows it: the collapsed bar's placement
// after its width changes and the surface's size (`PanelPlacement`), a
// screen capture waiting for its surface to retract, and the hover
// (`HoverTracking`), which rests while the widget cannot open, while a menu
// of the panel is up and while the screen is not the user's. It asks the
// program for a frame (`frameWanted`) when something changed and says
// whether it needs the next one too (`needed`): at rest it needs none.
//
// Plain state on the GUI thread.

#include <functional>

#include "native/notch/HoverTracking.h"
#include "native/notch/PanelPlacement.h"
#include "native/notch/ScreenArbiter.h"
#include "native/notch/ScreenCapture.h"
#include "native/notch/State.h"

namespace mirel::notch {

struct FramePeers {
    HoverPeers hover;
    // Whether the widget may open at all.
    std::function<bool()> widgetEnabled;
    // Asks for a frame soon; empty where frames come anyway.
    std::function<void()> frameWanted;
};

class WidgetFrames {
public:
    WidgetFrames(State& state, PanelPlacement& placement, ScreenCapture& capture, const ScreenArbiter& screen,
        FramePeers peers);

    // The work of one frame (at most 60 times a second).
    void run();
    // Whether the next frame has work even if nothing asks for it (see
    // `HoverTracking::needsEveryFrame`, and a capture waiting for its
    // surface to retract).
    bool needed() const;
    // Asks the program for a frame: something changed that a frame follows.
    void want();

    // The pointer's motion is told (`pointerMoved`) from now on.
    void followPointerMotion() { hover_.followMotion(); }
    void pointerMoved();
    // The pointer came into one of the program's windows or left the last
    // (`HoverTracking::pointerOverWindows`).
    void pointerOverWindows(bool over);
    // A menu of the panel (its context menu, the menu-bar menu) is up or
    // gone: the hover rests while it is up.
    void menuShown(bool shown);

private:
    // Whether the hover follows the pointer now.
    bool hoverFollows() const;

    PanelPlacement& placement_;
    ScreenCapture& capture_;
    const ScreenArbiter& screen_;
    FramePeers peers_;
    HoverTracking hover_;
    bool menuOpen_ = false;
};

} // namespace mirel::notch
