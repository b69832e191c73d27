#pragma once
// The pointer over the widget, followed on the frames: whether it is over
// the visible surface (the State's `widgetHovered`), a file drag that left
// without an exit callback, and whether clicks pass through the transparent
// panel to the windows below. The only work of the frames that reads the
// pointer, a round trip to the display server unless its motion is told:
// then a frame follows each motion over the open widget, and the open
// widget at rest needs none.

#include <functional>

#include "native/notch/Geometry.h"
#include "native/notch/PanelHost.h"
#include "native/notch/State.h"

namespace mirel::notch {

struct HoverPeers {
    PanelHost* panel = nullptr;
    std::function<Point()> pointer;
    std::function<bool()> leftButtonDown;
};

class HoverTracking {
public:
    HoverTracking(State& state, HoverPeers peers);

    // One frame's hover work.
    void track();
    // The pointer's motion is told from now on (`wantsFrameAfterMotion`).
    void followMotion() { motionTold_ = true; }
    // The pointer came into one of the program's windows (true) or left
    // the last (false); its motion over them is told. From the first one
    // heard, frames read the pointer only while it is in one of ours, a
    // motion there asks for one (`wantsFrameAfterMotion`), and out of them
    // the widget is not hovered. Until then (a desktop that tells the
    // windows nothing) the open widget looks on every frame.
    void pointerOverWindows(bool over);
    // Whether a motion of the pointer changes anything here: over the open
    // widget, or leaving it.
    bool wantsFrameAfterMotion() const;
    // Whether every frame has work here, whatever moves: the open widget's
    // hover with a pointer nobody tells the motion or the crossings of,
    // and a file drag waiting for the button's release.
    bool needsEveryFrame() const;
    // Whether the visible widget surface holds a point of the desktop.
    bool containsSurface(Point point) const;

private:
    State& state_;
    HoverPeers peers_;
    bool motionTold_ = false;
    bool crossingsTold_ = false;
    bool overWindows_ = false;
};

} // namespace mirel::notch
