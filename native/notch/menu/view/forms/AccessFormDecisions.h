#pragma once
// What the services and permissions pages show, as plain functions of the
// menu state: each row's account, switch position and whether the switch
// takes a turn. The switches keep no state of their own, so a row is
// always what the desktop's last answer said.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

struct ServiceRow {
    std::string id;
    std::string title;
    std::string icon;
    std::string account; // the signed-in address, "" when none
    bool on = false;
    bool enabled = false;
    bool waiting = false; // its sign-in runs: the waiting line shows under it
    bool operator==(const ServiceRow&) const = default;
};

// Gmail then Google Calendar; `busy` is the page's own running disconnect.
std::vector<ServiceRow> serviceRows(const MenuBarState& state, bool busy);

// The "email" of the first connection whose "id" is `serviceId`, else "".
std::string serviceAccount(const std::vector<nlohmann::json>& connections, const std::string& serviceId);

struct PermissionRow {
    std::string key;
    std::string title;
    std::string icon;
    std::string subtitle;
    bool on = false;
    bool enabled = false;
    bool operator==(const PermissionRow&) const = default;
};

// Microphone then screen capture. Until the first answer, and while a
// change or a system prompt runs, no switch takes a turn.
std::vector<PermissionRow> permissionRows(const MenuBarState& state);

} // namespace mirel::notch
