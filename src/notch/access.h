#pragma once
// The global access switches the agent's tools consult: screen, Gmail,
// Calendar. The controller's `config` message sets them on its way to the
// widget; each flag changes only when the message carries a boolean for it.

#include <atomic>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::global_access {

struct Access {
    std::atomic<bool> screen{false};
    std::atomic<bool> gmail{false};
    std::atomic<bool> calendar{false};
};

// Reads "globalAccess" of a `config` message: "screenEnabled", and "gmail"
// and "calendar" under "services".
void apply_config(Access& access, const nlohmann::json& config);

} // namespace mirel_desktop_lib::global_access
