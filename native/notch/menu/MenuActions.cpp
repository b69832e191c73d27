// Permissions, services and model actions of the menu: each asks the
// desktop, keeps a busy flag and a failure sentence for the pages, and
// applies the answer. Answer handlers live in the state's own table of
// pending requests, so they never outlive it.

#include "native/notch/MessageFields.h"
#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

using nlohmann::json;

void MenuBarState::permissionsAnswer(const std::optional<json>& data, const std::optional<std::string>& failure)
{
    if (data && data->is_object())
        permissions.set(*data);
    // A success leaves an earlier failure on screen.
    if (failure)
        error.set(*failure);
}

void MenuBarState::loadPermissions()
{
    request("permissions", nullptr, [this](auto data, auto failure) { permissionsAnswer(data, failure); });
}

void MenuBarState::togglePermission(const std::string& key, bool enabled)
{
    thread_.assertOwner();
    permissionBusy.set(true);
    error.set("");
    auto change = weakly([key, enabled](MenuBarState& self) {
        self.request("permission-toggle", {{"key", key}, {"enabled", enabled}}, [&self](auto, auto failure) {
            self.permissionBusy.set(false);
            if (failure)
                self.error.set(*failure);
            // Failed or not, the switches show what the system now says.
            self.loadPermissions();
        });
    });
    const char* grant = key == "screenEnabled" ? "screenGranted" : "micGranted";
    if (!enabled || boolField(permissions.get(), grant).value_or(false)) {
        change();
        return;
    }
    // The system asks the user itself: the menu gets out of its way first.
    external(change);
}

void MenuBarState::loadServices()
{
    request("services", nullptr, [this](auto data, auto failure) { servicesResult(data, failure); });
}

void MenuBarState::servicesResult(const std::optional<json>& data, const std::optional<std::string>& failure)
{
    if (failure) {
        // The last good list stays on screen, and so does a sign-in failure
        // the page has not shown yet: it says more than a failed refresh.
        if (!connectFailureUnseen_)
            servicesError.set(*failure);
        return;
    }
    if (!data)
        return;
    const auto* list = member(*data, "connections");
    if (!list || !list->is_array())
        return;
    for (const auto& item : *list) {
        if (!item.is_object())
            return;
    }
    connections.set(std::vector<json>(list->begin(), list->end()));
    // A sign-in fails while the menu is closed (the browser had the
    // screen), and reopening the page asks for the list: the failure waits
    // for the page to have shown it.
    if (!connectFailureUnseen_)
        servicesError.set("");
}

void MenuBarState::connectFailureShown()
{
    connectFailureUnseen_ = false;
}

void MenuBarState::connect(const std::string& serviceId)
{
    thread_.assertOwner();
    connecting.set(serviceId);
    connectFailureUnseen_ = false;
    servicesError.set("");
    external(weakly([serviceId](MenuBarState& self) { self.requestConnect(serviceId); }));
}

void MenuBarState::requestConnect(const std::string& serviceId)
{
        request("connect", serviceId, [this, serviceId](auto data, auto failure) {
            if (!failure) {
                connecting.set(std::nullopt);
                servicesResult(data, std::nullopt);
                return;
            }
            // The sign-in may have completed although its request failed
            // (a time-out while the browser was slow): the fresh list decides.
            std::string connectError = *failure;
            request("services", nullptr, [this, serviceId, connectError](auto services, auto servicesFailure) {
                connecting.set(std::nullopt);
                servicesResult(services, servicesFailure);
                bool connected = false;
                if (!servicesFailure && services) {
                    if (const auto* list = member(*services, "connections"); list && list->is_array()) {
                        for (const auto& item : *list) {
                            if (textField(item, "id") == serviceId && !textField(item, "email").value_or("").empty())
                                connected = true;
                        }
                    }
                }
                if (!connected) {
                    servicesError.set(connectError);
                    connectFailureUnseen_ = true;
                }
            });
        });
}

void MenuBarState::modelAction(const std::string& operation, json value)
{
    thread_.assertOwner();
    if (modelActionBusy || runtimeBusy)
        return; // one model action at a time, none while the runtime works
    modelActionBusy.set(true);
    error.set("");
    request(operation, std::move(value), [this](auto, auto failure) {
        modelActionBusy.set(false);
        if (failure)
            error.set(*failure);
        // The lists and progress come with the next `config`.
        request("model-status", nullptr);
    });
}

} // namespace mirel::notch
