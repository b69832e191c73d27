#pragma once
// The pointer over the widget, followed every frame: whether it is over the
// visible surface (the State's `widgetHovered`), a file drag that left
// without an exit callback, and whether clicks pass through the transparent
// panel to the windows below. The only work of the tick that reads the
// pointer, a round trip to the display server.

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
    // Whether the visible widget surface holds a point of the desktop.
    bool containsSurface(Point point) const;

private:
    State& state_;
    HoverPeers peers_;
};

} // namespace mirel::notch
