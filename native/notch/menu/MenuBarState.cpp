/*
 * Carries the request and answer exchange of the menu and takes in each `config`. `request` files
 * a callback under a fresh random id, sends a "menu-action" and sets a time-out. `receive` takes
 * the callback for the message's "id" and calls it once, and the time-out does the same with the
 * no-response sentence. Whichever comes first erases the entry, so the other finds nothing. Timers
 * and external actions go through `weakly`, which checks a shared cell that the destructor nulls.
 * `update` rewrites the published fields from each `config` and then moves the page back to a list
 * when its agent or model is gone.
 */
#include "native/notch/menu/MenuBarState.h"

#include <algorithm>
#include <chrono>

#include "common/crypto/random.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The time-out for every operation that `isLongOperation` does not name, such as "services",
// "permissions" and "permission-toggle".
constexpr auto kShortTimeout = std::chrono::milliseconds(30s);
// Operations that wait for the user elsewhere (a sign-in in the browser, a
// file dialog) or for long work (an install, loading a model).
constexpr auto kLongTimeout = std::chrono::milliseconds(600s);

// Picks the 600 s time-out. Any other operation name, including an unknown one, gets the 30 s one.
bool isLongOperation(const std::string& operation)
{
    return operation == "install-update" || operation == "connect" || operation == "import-skill"
        || operation == "export-skill" || operation == "configure-model";
}

// The fraction of "menuModelProgress", when it is for the operation that runs.
std::optional<double> progressFraction(const json& progress, const std::optional<std::string>& operation)
{
    if (!progress.is_object())
        return std::nullopt;
    // Progress that names another model than the one `menuModelOperation` reports is ignored, so a
    // stale report cannot move the bar of a new download.
    if (textField(progress, "model") != operation)
        return std::nullopt;
    auto total = numberField(progress, "total");
    auto completed = numberField(progress, "completed");
    // `!(*total > 0)` rejects zero, negative and NaN totals. Example: total 200 and completed 50
    // give 0.25, while completed 250 is clamped to 1.0.
    if (!total || !(*total > 0) || !completed)
        return std::nullopt;
    return std::clamp(*completed / *total, 0.0, 1.0);
}

} // namespace

MenuBarState::MenuBarState(MenuPeers peers)
    : send(std::move(peers.send))
    , external([](std::function<void()> action) { action(); })
    , peers_(std::move(peers))
    , self_(std::make_shared<MenuBarState*>(this))
{
}

MenuBarState::~MenuBarState()
{
    *self_ = nullptr;
}

void MenuBarState::later(std::chrono::milliseconds delay, std::function<void(MenuBarState&)> work)
{
    // With no scheduler, nothing is timed: a request then stays in `callbacks_` until its answer
    // arrives.
    if (!peers_.scheduler)
        return;
    peers_.scheduler->after(delay, weakly(std::move(work)));
}

std::function<void()> MenuBarState::weakly(std::function<void(MenuBarState&)> work)
{
    std::weak_ptr<MenuBarState*> self = self_;
    return [self, work = std::move(work)] {
        // Both checks are needed. The lock fails once `self_` is destroyed, and `*alive` is null
        // once the destructor has run.
        if (auto alive = self.lock(); alive && *alive)
            work(**alive);
    };
}

void MenuBarState::request(const std::string& operation, json value, MenuAnswer done)
{
    thread_.assertOwner();
    std::string id = mirel::randomUuidText();
    // A missing `done` becomes a no-op, so `receive` and the time-out can call the entry without
    // checking it. The entry still counts in `pendingRequests`.
    callbacks_[id] = done ? std::move(done) : MenuAnswer([](auto, auto) {});
    // Without `send`, the entry is still filed and still times out with the no-response sentence.
    if (send)
        send({{"type", "menu-action"}, {"id", id}, {"operation", operation}, {"value", std::move(value)}});
    // Not cancelled by the answer: by then it finds no entry.
    later(isLongOperation(operation) ? kLongTimeout : kShortTimeout, [id](MenuBarState& self) {
        auto found = self.callbacks_.find(id);
        if (found == self.callbacks_.end())
            return;
        // The entry is moved out and erased before the call. The callback can then file new
        // requests, as a failed "connect" does, and can never run twice.
        auto callback = std::move(found->second);
        self.callbacks_.erase(found);
        callback(std::nullopt, std::string(sentences::kMenuNoResponse));
    });
}

void MenuBarState::receive(const json& message)
{
    thread_.assertOwner();
    auto found = callbacks_.find(textField(message, "id").value_or(""));
    if (found == callbacks_.end())
        return; // late, repeated or unknown
    auto callback = std::move(found->second);
    callbacks_.erase(found);
    std::optional<json> data;
    // A missing "data" key gives no data, while a JSON null there arrives as a null value.
    if (const auto* value = member(message, "data"))
        data = *value;
    callback(std::move(data), textField(message, "error"));
}

bool MenuBarState::hasChatModel() const
{
    const auto& list = models.get();
    return std::any_of(list.begin(), list.end(), [](const MenuModel& model) { return model.can("chat"); });
}

bool MenuBarState::modelsListed() const
{
    return !models.get().empty() || !recommendedModels.get().empty() || !downloadError.get().empty();
}

void MenuBarState::update(const json& config, const std::vector<WidgetAgent>& widgetAgents)
{
    thread_.assertOwner();
    // A `config` without the flag counts as not busy, so each `config` can clear a busy runtime.
    runtimeBusy.set(boolField(config, "menuRuntimeBusy").value_or(false));
    agents.set(widgetAgents);
    if (const auto* values = member(config, "menuAgents"); values && values->is_array()) {
        // The agent values are replaced only when every item is an object. Otherwise the earlier
        // list stays.
        bool objects = std::all_of(values->begin(), values->end(), [](const json& item) { return item.is_object(); });
        if (objects)
            agentValues.set(std::vector<json>(values->begin(), values->end()));
    }
    // An absent list empties the field; a list we cannot read never
    // replaces a good one.
    static const json kEmptyList = json::array();
    // The same rule applies to both model lists. A missing key decodes as an empty array, and a
    // list `decodeMenuModels` rejects leaves the field as it was.
    for (auto [key, field] : {std::pair{"menuModels", &models}, std::pair{"menuRecommendedModels", &recommendedModels}}) {
        const auto* list = member(config, key);
        if (auto decoded = decodeMenuModels(list ? *list : kEmptyList))
            field->set(std::move(*decoded));
    }
    downloadingModel.set(textField(config, "menuModelOperation"));
    downloadError.set(textField(config, "menuModelError").value_or(""));
    std::optional<double> fraction;
    if (const auto* progress = member(config, "menuModelProgress"))
        fraction = progressFraction(*progress, downloadingModel.get());
    // The fraction resets on every `config` unless it carries readable progress for the running
    // operation.
    downloadFraction.set(fraction);
    // Version and preview keep their last value when a `config` leaves them out.
    if (auto text = textField(config, "appVersion"))
        version.set(*text);
    if (auto flag = boolField(config, "previewActive"))
        previewActive.set(*flag);
    if (const auto* offer = member(config, "menuUpdate"); offer && offer->is_object()) {
        // An offer object without "version" sets the version to none and the notes to empty.
        updateVersion.set(textField(*offer, "version"));
        updateNotes.set(textField(*offer, "notes").value_or(""));
    }
    // Runs after the offer fields are written, so the window decision sees this `config`'s offer.
    if (updateWindowWanted())
        showSoftwareUpdate();
    // Runs last, after the agents and models of this `config` are in place.
    correctPage();
}

void MenuBarState::correctPage()
{
    const MenuPage& current = page.get();
    // An agent page stays while the agent is listed or is the one in the open draft. Otherwise the
    // page falls back to the agents list.
    if (current.kind == MenuPage::Kind::agent) {
        const auto& list = agents.get();
        bool listed = std::any_of(list.begin(), list.end(), [&](const WidgetAgent& agent) { return agent.id == current.id; });
        bool drafted = textField(draft.get(), "id") == current.id;
        if (!listed && !drafted)
            page.set(MenuPage{MenuPage::Kind::agents, {}});
    } else if (current.kind == MenuPage::Kind::model) {
        const auto& list = models.get();
        // A model page stays only while its model is among the installed models, not the
        // recommended ones.
        bool listed = std::any_of(list.begin(), list.end(), [&](const MenuModel& model) { return model.id == current.id; });
        if (!listed)
            page.set(MenuPage{MenuPage::Kind::models, {}});
    }
}

} // namespace mirel::notch
