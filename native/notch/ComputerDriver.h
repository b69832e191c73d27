#pragma once
// The executor of desktop actions for computer use. This version is a
// stand-in that answers nothing: the controller's gate in front of it
// (accepting one task at a time, refusing a busy start) is complete, and
// the real driver replaces these two members.

#include <nlohmann/json.hpp>

namespace mirel::notch {

class ComputerDriver {
public:
    // A "start", "capture" or "actions" message of the accepted task.
    void handle(const nlohmann::json&) {}
    // Ends the active task locally, without any message.
    void finish() {}
};

} // namespace mirel::notch
