#pragma once
// The screen as the widget hands it to the desktop. The user's screen
// context: the widget steps aside, waits a frame for its surface to retract
// and for the fade, then asks for the screenshot ("screen-capture"); a
// prompt sent with screen context is held until its screenshot arrives
// ("screen-capture-result") and then goes out with it. The agent's own
// screenshot: the panel fades for it ("screen-tool-hide") and shows again
// ("screen-tool-show", or by itself after a while).

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "native/notch/Emit.h"
#include "native/notch/InboundRoutes.h"
#include "native/notch/Later.h"
#include "native/notch/PanelHost.h"
#include "native/notch/ScreenArbiter.h"
#include "native/notch/State.h"
#include "native/notch/WidgetWindow.h"

namespace mirel::notch {

class ScreenCapture {
public:
    // A capture books `screen` and holds it until its screenshot arrives;
    // `window` steps aside for it and opens again after. `pointerDisplay`
    // is the number of the display the pointer is on.
    ScreenCapture(State& state, ScreenArbiter& screen, WidgetWindow window, Emit emit, PanelHost& panel,
        Scheduler& scheduler, std::function<int()> pointerDisplay);

    // The State's way to send a prompt with screen context: the prompt is
    // held until its screenshot arrives, and fails when none can be taken.
    void captureAndSend(nlohmann::json prompt);
    // One frame: a capture whose surface has retracted fades the panel and
    // is asked for.
    void frame();
    // A capture waits for a frame that sees its surface retracted.
    bool waitsForAFrame() const { return captureAfterRetraction_.has_value(); }
    // The user turned screen capture off: a capture in flight ends and
    // its held prompt fails.
    void turnedOff();
    // Takes "screen-capture-result", "screen-tool-hide" and "screen-tool-show".
    void addRoutes(InboundRoutes& routes);

private:
    // Steps aside and captures the screen for the current tab, unless the
    // widget cannot or a capture or computer-use task runs.
    void openWithScreenContext();
    void result(const nlohmann::json& message);
    void screenToolHide(const nlohmann::json& message);
    void screenToolShow(const nlohmann::json& message);
    // Ends the wait of a held prompt's tab with `error` and gives the tab its
    // text back, so the user can send it again.
    void failHeldPrompt(const nlohmann::json& prompt, const std::string& tabId, const std::string& error);

    State& state_;
    ScreenArbiter& screen_;
    WidgetWindow window_;
    Emit emit_;
    PanelHost& panel_;
    std::function<int()> pointerDisplay_;
    Later later_;
    std::optional<nlohmann::json> capturePrompt_;
    std::optional<std::string> captureRequest_;
    std::optional<nlohmann::json> captureAfterRetraction_;
};

} // namespace mirel::notch
