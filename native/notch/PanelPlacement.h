#pragma once
// Where the widget's panel stands and how large its surface is: on the
// widget's screen, as wide as the desktop prefers, as high as its content
// wants while open, and as wide as the collapsed bar's content while closed.
// A panel the user has not moved is centred on its screen, and centred on
// the new one when the screen changes; a moved panel stays where it was
// left. Nothing moves while the user drags the widget.
//
// Plain state on the GUI thread, handed the model, the panel and the
// screens.

#include <functional>
#include <optional>
#include <vector>

#include "native/notch/Geometry.h"
#include "native/notch/PanelHost.h"
#include "native/notch/State.h"

namespace mirel::notch {

class PanelPlacement {
public:
    PanelPlacement(State& state, PanelHost& panel, std::function<std::vector<ScreenInfo>()> screens);

    // Places the panel and sizes the surface for the widget as it is now.
    void place();
    // The widget view reports the height its content wants.
    void contentWants(Size size);
    // The width the desktop prefers, held between 320 and 900.
    void preferWidth(double width);
    // A frame's placement: the collapsed bar's width follows its content
    // (the voice, a running task), and the surface has its target size.
    void followCollapsedWidth();
    // The surface takes its target size again (after a dialog).
    void restoreSurface();

private:
    // Moves the panel onto the widget's screen, unless the user drags it.
    void placePanel();

    State& state_;
    PanelHost& panel_;
    std::function<std::vector<ScreenInfo>()> screens_;
    Size contentSize_{460, 160};
    Size targetSize_{250, 34};
    double preferredWidth_ = 372;
    bool hasPositionedPanel_ = false;
    // The frame of the screen the panel was last placed on.
    std::optional<Rect> placedOn_;
};

} // namespace mirel::notch
