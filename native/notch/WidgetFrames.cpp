/*
 * Runs one frame's work in a fixed order (placement, capture, then hover when it follows) and
 * decides whether another frame is needed or should be asked for. Hover work is skipped while the
 * widget is disabled, a menu is up or the screen is not held.
 */
#include "native/notch/WidgetFrames.h"

namespace mirel::notch {

WidgetFrames::WidgetFrames(
    State& state, PanelPlacement& placement, ScreenCapture& capture, const ScreenArbiter& screen, FramePeers peers)
    : placement_(placement)
    , capture_(capture)
    , screen_(screen)
    , peers_(std::move(peers))
    , hover_(state, peers_.hover)
{
}

void WidgetFrames::run()
{
    placement_.followCollapsedWidth();
    capture_.frame();
    if (hoverFollows())
        hover_.track();
}

bool WidgetFrames::hoverFollows() const
{
    return peers_.widgetEnabled() && !menuOpen_ && screen_.userHolds();
}

bool WidgetFrames::needed() const
{
    return (hoverFollows() && hover_.needsEveryFrame()) || capture_.waitsForAFrame();
}

void WidgetFrames::want()
{
    // With an empty `frameWanted`, asking for a frame does nothing.
    if (peers_.frameWanted)
        peers_.frameWanted();
}

void WidgetFrames::pointerMoved()
{
    if (hoverFollows() && hover_.wantsFrameAfterMotion())
        want();
}

void WidgetFrames::pointerOverWindows(bool over)
{
    hover_.pointerOverWindows(over);
    // One frame sees where it came in, or that it left.
    want();
}

void WidgetFrames::menuShown(bool shown)
{
    menuOpen_ = shown;
    want();
}

} // namespace mirel::notch
