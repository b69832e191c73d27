#pragma once
// The permissions nobody tells the widget of as they change, asked for on
// timers of their own rather than on every frame: the screen-capture access
// from the desktop (which answers with "screen-permission-status"), and the
// microphone's, which the voice re-reads. The desktop's answer turns the
// screen context and computer use off in every tab that may no longer have
// them.

#include <functional>

#include <nlohmann/json.hpp>

#include "native/notch/Emit.h"
#include "native/notch/InboundRoutes.h"
#include "native/notch/Later.h"
#include "native/notch/State.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

struct PermissionPeers {
    Emit emit;
    Scheduler* scheduler = nullptr;
    std::function<bool()> accessibilityTrusted;
};

class PermissionPoll {
public:
    PermissionPoll(State& state, Voice& voice, PermissionPeers peers);

    // Asks for both at once (on the main loop's next turn), then each on
    // its own rhythm for as long as this lives.
    void start();
    // Takes "screen-permission-status", the desktop's answer.
    void addRoutes(InboundRoutes& routes);

private:
    void screenPermissionStatus(const nlohmann::json& message);
    void askForScreen();
    void readMicrophone();

    State& state_;
    Voice& voice_;
    PermissionPeers peers_;
    Later later_;
};

} // namespace mirel::notch
