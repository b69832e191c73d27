/*
 * Turns the menu state into the rows of the services and permissions pages, from two fixed tables
 * of two entries each. A service row is on when a connection with its id carries an email. A
 * permission row reads its boolean from the permissions object. Each page computes one enabled
 * flag for all of its rows, so its switches lock and unlock together.
 */
#include "native/notch/menu/view/forms/AccessFormDecisions.h"

#include <array>

#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

using nlohmann::json;

struct Service {
    const char* id;
    const char* title;
    const char* icon;
};
constexpr std::array<Service, 2> kServices{{
    {"gmail", sentences::kServiceGmail, "envelope"},
    {"calendar", sentences::kServiceCalendar, "calendar"},
}};

struct Permission {
    const char* key;
    const char* title;
    const char* icon;
    const char* subtitle;
};
constexpr std::array<Permission, 2> kPermissions{{
    {"microphoneEnabled", sentences::kPermissionMicrophone, "mic", sentences::kPermissionMicrophoneSubtitle},
    {"screenEnabled", sentences::kPermissionScreen, "display", sentences::kPermissionScreenSubtitle},
}};

} // namespace

// Only the first matching connection counts. A match without a text email gives "", and the row
// then reads off.
std::string serviceAccount(const std::vector<json>& connections, const std::string& serviceId)
{
    for (const auto& connection : connections) {
        if (textField(connection, "id") == serviceId)
            return textField(connection, "email").value_or("");
    }
    return "";
}

std::vector<ServiceRow> serviceRows(const MenuBarState& state, bool busy)
{
    // `connecting` locks every service row while it is set and marks as waiting the row whose id
    // it equals.
    const auto& connecting = state.connecting.get();
    std::vector<ServiceRow> rows;
    for (const auto& service : kServices) {
        auto account = serviceAccount(state.connections.get(), service.id);
        rows.push_back({
            .id = service.id,
            .title = service.title,
            .icon = service.icon,
            .account = account,
            .on = !account.empty(),
            // One sign-in or disconnect at a time, whichever service it is for.
            .enabled = !busy && !connecting,
            .waiting = connecting == service.id,
        });
    }
    return rows;
}

std::vector<PermissionRow> permissionRows(const MenuBarState& state)
{
    const auto& permissions = state.permissions.get();
    // A permissions value that is not an object, or is empty, counts as unanswered, which keeps
    // every switch disabled.
    bool answered = permissions.is_object() && !permissions.empty();
    // For example, an answered object, no change running and "requesting" false give enabled. A
    // "requesting" of true disables both rows.
    bool enabled = answered && !state.permissionBusy.get() && !boolField(permissions, "requesting").value_or(false);
    std::vector<PermissionRow> rows;
    for (const auto& permission : kPermissions) {
        // A key for which `boolField` gives no value reads off.
        rows.push_back({
            .key = permission.key,
            .title = permission.title,
            .icon = permission.icon,
            .subtitle = permission.subtitle,
            .on = boolField(permissions, permission.key).value_or(false),
            .enabled = enabled,
        });
    }
    return rows;
}

} // namespace mirel::notch
