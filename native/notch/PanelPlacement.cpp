/*
 * Computes screen geometry and the surface's target size into the shared State, then sets the
 * panel frame on the widget's screen; the other entry points rerun place when their input changes,
 * and restoreSurface reasserts the stored target.
 */
#include "native/notch/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace mirel::notch {

PanelPlacement::PanelPlacement(State& state, PanelHost& panel, std::function<std::vector<ScreenInfo>()> screens)
    : state_(state)
    , panel_(panel)
    , screens_(std::move(screens))
{
}

void PanelPlacement::place()
{
    auto screen = widgetScreen(screens_());
    // With no widget screen nothing changes, and the previous target size stays.
    if (!screen)
        return;
    auto geometry = screenGeometry(*screen, preferredWidth_);
    state_.notchWidth.set(geometry.notchWidth);
    state_.topHeight.set(geometry.topHeight);
    state_.reviewHeight.set(geometry.reviewHeight);
    state_.displayScale.set(geometry.displayScale);
    state_.contentWidth.set(geometry.contentWidth);
    targetSize_ = targetSize(*screen, geometry, state_.expanded, contentSize_, state_.collapsedWidth());
    state_.surfaceSize.set(targetSize_);
    placePanel();
}

void PanelPlacement::placePanel()
{
    if (state_.draggingWidget)
        return;
    auto screen = widgetScreen(screens_());
    if (!screen)
        return;
    // The first placement starts from the screen frame; later ones start from where the panel is
    // now, so a moved panel stays.
    Rect reference = hasPositionedPanel_ ? panel_.frame() : screen->frame;
    // A panel the user has not moved is centred on its screen: when the
    // screen changes (resized, moved, another one made primary) it is
    // centred on the new one. A moved panel stays where it was left.
    if (hasPositionedPanel_ && placedOn_ && *placedOn_ != screen->frame && std::abs(reference.midX() - placedOn_->midX()) < 0.5
        && reference.y == placedOn_->y)
        reference = screen->frame;
    placedOn_ = screen->frame;
    hasPositionedPanel_ = true;
    Rect frame = panelFrame(*screen, reference);
    if (frame != panel_.frame())
        panel_.setFrame(frame);
}

void PanelPlacement::contentWants(Size size)
{
    // A zero-height report is ignored, and an unchanged size does not place again.
    if (size.height > 0 && size != contentSize_) {
        contentSize_ = size;
        place();
    }
}

void PanelPlacement::preferWidth(double width)
{
    // E.g. 200 becomes 320 and 1200 becomes 900; unlike contentWants, it places even when the
    // width is unchanged.
    preferredWidth_ = width <= 320 ? 320 : std::min(width, 900.0);
    place();
}

void PanelPlacement::followCollapsedWidth()
{
    if (!state_.expanded && targetSize_.width != state_.collapsedWidth())
        place();
    restoreSurface();
}

void PanelPlacement::restoreSurface()
{
    state_.surfaceSize.set(targetSize_);
}

} // namespace mirel::notch
