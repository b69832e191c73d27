#pragma once
// The one state behind the menu and its "Software Update" window. It keeps
// nothing of its own: the lists arrive with each `config` (update), and
// every change the user makes leaves as a "menu-action" that the desktop
// answers with one "menu-result" (request, receive), matched by id and
// bounded by a time-out.
//
// Plain C++ on the GUI thread, without widgets: views observe `changed`;
// timers run through the injected scheduler (virtual time in tests) and
// hold the state weakly, so one that outlives it does nothing.
//
// The operations live in one file per group: the exchange and `config`
// here, permissions, services and models in MenuActions.cpp, agent drafts
// in AgentDrafts.cpp, the update offer in SoftwareUpdate.cpp.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/Emit.h"
#include "native/notch/Published.h"
#include "native/notch/Scheduler.h"
#include "native/notch/ThreadCheck.h"
#include "native/notch/WidgetRecords.h"
#include "native/notch/menu/MenuModel.h"
#include "native/notch/menu/MenuPage.h"
#include "native/notch/menu/UpdateWindow.h"

namespace mirel::notch {

class MenuBarState;

// An answer to one menu action: its "data" (none when the key is absent;
// a JSON null is a value) and its "error" sentence when it failed.
using MenuAnswer = std::function<void(std::optional<nlohmann::json> data, std::optional<std::string> error)>;
// Runs an action once the menu is out of the way.
using ExternalRunner = std::function<void(std::function<void()> action)>;

struct MenuPeers {
    // The way out for menu actions (the program's `emit`).
    Emit send;
    Scheduler* scheduler = nullptr;
    // Makes the update window on first use; without it there is no window
    // (the offer is still recorded as announced).
    std::function<std::unique_ptr<UpdateWindow>(MenuBarState&)> makeUpdateWindow;
    // "skippedUpdateVersion" of the user's preferences.
    std::function<std::optional<std::string>()> skippedUpdateVersion;
    std::function<void(const std::string&)> storeSkippedUpdateVersion;
};

// One choice of a selection field of the agent form.
struct MenuChoice {
    std::string value;
    std::string label;
    bool operator==(const MenuChoice&) const = default;
};

class MenuBarState {
public:
    explicit MenuBarState(MenuPeers peers);
    ~MenuBarState();
    MenuBarState(const MenuBarState&) = delete;
    MenuBarState& operator=(const MenuBarState&) = delete;

    ChangeSignal changed;

    Published<MenuPage> page{changed, MenuPage{}};
    Published<std::vector<WidgetAgent>> agents{changed, {}};
    Published<std::vector<MenuModel>> models{changed, {}};
    Published<std::vector<MenuModel>> recommendedModels{changed, {}};
    Published<std::optional<std::string>> downloadingModel{changed, std::nullopt};
    Published<std::optional<double>> downloadFraction{changed, std::nullopt};
    Published<std::string> downloadError{changed, ""};
    Published<std::string> version{changed, ""};
    Published<std::optional<std::string>> updateVersion{changed, std::nullopt};
    Published<std::string> updateNotes{changed, ""};
    std::optional<std::string> announcedUpdate;
    Published<bool> installingUpdate{changed, false};
    Published<bool> previewActive{changed, false};
    Published<std::string> updateError{changed, ""};
    Published<std::vector<nlohmann::json>> agentValues{changed, {}};
    Published<nlohmann::json> draft{changed, nlohmann::json::object()};
    Published<std::vector<nlohmann::json>> connections{changed, {}};
    Published<nlohmann::json> permissions{changed, nlohmann::json::object()};
    Published<bool> permissionBusy{changed, false};
    Published<std::string> error{changed, ""};
    Published<std::string> servicesError{changed, ""};
    Published<bool> saving{changed, false};
    Published<bool> modelActionBusy{changed, false};
    Published<bool> runtimeBusy{changed, false};
    Published<std::optional<std::string>> connecting{changed, std::nullopt};

    // Replaceable: every menu action leaves through `send`; `external` runs
    // an action at once until the menu's controller replaces it with one
    // that closes the menu first.
    Emit send;
    ExternalRunner external;

    // The exchange and `config`.
    void request(const std::string& operation, nlohmann::json value, MenuAnswer done = {});
    void receive(const nlohmann::json& message);
    void update(const nlohmann::json& config, const std::vector<WidgetAgent>& widgetAgents);
    bool hasChatModel() const;
    // Whether the desktop has told its models: some installed or
    // recommended, or why it could not list them. Before its first listing
    // it tells none.
    bool modelsListed() const;
    std::size_t pendingRequests() const { return callbacks_.size(); }

    // Permissions, services and models (MenuActions.cpp).
    void loadPermissions();
    void togglePermission(const std::string& key, bool enabled);
    void loadServices();
    void servicesResult(const std::optional<nlohmann::json>& data, const std::optional<std::string>& error);
    void connect(const std::string& serviceId);
    // The services page has shown the last sign-in failure and gone: the
    // next list clears it.
    void connectFailureShown();
    void modelAction(const std::string& operation, nlohmann::json value);

    // Agent drafts (AgentDrafts.cpp).
    void editAgent(const std::string& agentId);
    void changeAgent(const std::string& field, const std::string& value);
    void flushAgent(bool reportIncomplete);
    void saveNextAgent();
    std::vector<MenuChoice> choices(const std::string& field) const;
    bool selectionAvailable(const std::string& field) const;
    std::string selectionLabel(const std::string& field) const;
    // Edited agents not yet confirmed as saved, by id.
    const std::map<std::string, nlohmann::json>& drafts() const { return drafts_; }

    // The update offer (SoftwareUpdate.cpp).
    void showSoftwareUpdate();
    void installSoftwareUpdate();
    // "Skip This Version": remembers the offered version and hides the window.
    void skipSoftwareUpdate();
    // "Later" and the close button.
    void dismissSoftwareUpdate();
    UpdateWindow* softwareUpdateWindow() const { return softwareUpdateWindow_.get(); }

private:
    void permissionsAnswer(const std::optional<nlohmann::json>& data, const std::optional<std::string>& error);
    void requestConnect(const std::string& serviceId);
    bool updateWindowWanted() const;
    void correctPage();
    // Runs `work` after `delay` on the main loop while the state lives.
    // `external` may run its action later too, so it gets a weak one.
    std::function<void()> weakly(std::function<void(MenuBarState&)> work);
    void later(std::chrono::milliseconds delay, std::function<void(MenuBarState&)> work);

    MenuPeers peers_;
    ThreadCheck thread_;
    std::shared_ptr<MenuBarState*> self_;
    std::map<std::string, MenuAnswer> callbacks_;
    // A failed sign-in's sentence that the services page has not shown yet.
    bool connectFailureUnseen_ = false;
    std::unique_ptr<UpdateWindow> softwareUpdateWindow_;
    // The debounce of agent edits: a timer fires only while its generation
    // is the current one, which is how a newer edit or a flush cancels it.
    std::uint64_t saveTimerGeneration_ = 0;
    bool saveTimerSet_ = false;
    std::map<std::string, nlohmann::json> drafts_;
    std::set<std::string> dirtyAgents_;
    std::map<std::string, nlohmann::json> pendingAgents_;
};

} // namespace mirel::notch
