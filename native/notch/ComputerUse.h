#pragma once
// A computer-use task as the widget runs it for a waiting prompt: it takes
// the task on ("computer-native" "start") or refuses it as busy, steps aside
// before each step so the desktop is seen and reached without the widget,
// hands each step to the driver, and comes back when the task is idle or
// finished. The user ends it with Escape or the menu's Stop.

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
#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

class ComputerUse {
public:
    // The task books `screen` from its start to its finish and holds it for
    // each step; `window` is closed for a step and opened after the task.
    ComputerUse(State& state, Voice& voice, ScreenArbiter& screen, WidgetWindow window, Emit emit, PanelHost& panel,
        Scheduler& scheduler, ComputerPlatform platform);

    // Takes "computer-native".
    void addRoutes(InboundRoutes& routes);
    // The user stops the running task: the desktop is told.
    void stop();
    // Escape in one of the program's windows; true when a task took it (and ended).
    bool escapePressed() { return driver_.escapePressed(); }

private:
    void computerNative(const nlohmann::json& message);

    State& state_;
    Voice& voice_;
    ScreenArbiter& screen_;
    WidgetWindow window_;
    Emit emit_;
    PanelHost& panel_;
    Later later_;
    std::optional<std::string> computerRequest_;
    // Last, so that it ends first, while everything it writes through stands.
    ComputerDriver driver_;
};

} // namespace mirel::notch
