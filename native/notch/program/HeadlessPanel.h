#pragma once
// The panel until the widget window exists: it keeps what the controller
// sets (alpha, click-through, frame, shown or hidden) and shows nothing.

#include "native/notch/PanelHost.h"

namespace mirel::notch {

class HeadlessPanel final : public PanelHost {
public:
    void setAlpha(double alpha) override { alpha_ = alpha; }
    double alpha() const override { return alpha_; }
    void setIgnoresMouseEvents(bool ignore) override { ignoresMouse_ = ignore; }
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    bool isVisible() const override { return visible_; }
    void orderFront() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    Rect frame() const override { return frame_; }
    void setFrame(const Rect& frame) override { frame_ = frame; }
    void layoutNow() override {}
    void takeKeyboard() override {}
    void clearFirstResponder() override {}
    void stopMenuTracking() override {}
    std::optional<Frontmost> frontmostApplication() const override { return std::nullopt; }
    bool programIsActive() const override { return false; }
    void activate(ApplicationToken) override {}

private:
    double alpha_ = 1;
    bool ignoresMouse_ = false;
    bool visible_ = false;
    Rect frame_{0, 0, 460, 380};
};

} // namespace mirel::notch
