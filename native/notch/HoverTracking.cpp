#include "native/notch/HoverTracking.h"

namespace mirel::notch {

HoverTracking::HoverTracking(State& state, HoverPeers peers)
    : state_(state)
    , peers_(std::move(peers))
{
}

void HoverTracking::track()
{
    // A hidden or collapsed widget has no surface: the pointer, a round trip
    // to the display server, is not asked for 60 times a second.
    // Out of the program's windows, the pointer is off the surface they
    // hold; and where only those windows hear it, the display server's
    // idea of its place is the last one they heard. A file drag holds the
    // pointer without crossings: it is read as before.
    bool mayBeOver = !crossingsTold_ || overWindows_ || state_.fileDragActive;
    bool surface = state_.expanded && peers_.panel->isVisible() && mayBeOver && containsSurface(peers_.pointer());
    state_.widgetHovered.set(surface);
    if (state_.fileDragActive && !peers_.leftButtonDown())
        state_.fileDragActive.set(false); // a drag that left without an exit callback
    bool ignore = !surface && !state_.draggingWidget;
    if (peers_.panel->ignoresMouseEvents() != ignore)
        peers_.panel->setIgnoresMouseEvents(ignore);
}

void HoverTracking::pointerOverWindows(bool over)
{
    crossingsTold_ = true;
    overWindows_ = over;
}

bool HoverTracking::wantsFrameAfterMotion() const
{
    return state_.widgetHovered || (state_.expanded && peers_.panel->isVisible());
}

bool HoverTracking::needsEveryFrame() const
{
    return state_.fileDragActive || (!motionTold_ && !crossingsTold_ && state_.expanded && peers_.panel->isVisible());
}

bool HoverTracking::containsSurface(Point point) const
{
    if (!state_.expanded || !peers_.panel->isVisible())
        return false;
    Size size = state_.surfaceSize;
    Rect frame = peers_.panel->frame();
    double left = frame.midX() - size.width / 2;
    double top = frame.y + state_.topInset();
    Point local{point.x - left, point.y - top};
    double progress = state_.expansionProgress();
    if (roundedSurfaceContains(size, 16 + 16 * progress, local))
        return true;
    // A small grace area at the top-left corner keeps the hover alive.
    return state_.widgetHovered && Rect{0, -10, 32, 30}.contains(local);
}

} // namespace mirel::notch
