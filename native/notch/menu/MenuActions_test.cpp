// Permission switches, service connections and model actions: what is
// sent, when the menu has to get out of the way first, and what the pages
// are left to show.

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MenuFixture;

// An `external` that keeps its actions until the menu "closes".
struct DeferredExternal {
    // Actions handed to `external`, in order. Each comes from `weakly`, so running one after the
    // state is gone does nothing.
    std::vector<std::function<void()>> waiting;
    void install(MenuBarState& state)
    {
        // Replaces the state's default runner, which runs actions at once. `togglePermission` and
        // `connect` then park their work here. The lambda keeps `this`, so the helper must outlive
        // the state's use of it.
        state.external = [this](std::function<void()> action) { waiting.push_back(std::move(action)); };
    }
    void closeMenu()
    {
        // The list is moved out before the calls, so an action that calls `external` again queues
        // into a fresh list, not the one being walked. `clear` makes the moved-from vector surely
        // empty.
        auto actions = std::move(waiting);
        waiting.clear();
        for (auto& action : actions)
            action();
    }
};

// The menu has to close first only when a permission is switched on and its grant ("screenGranted"
// for "screenEnabled", "micGranted" for any other key) is not boolean true. A missing grant, the
// string "yes" or the other permission's grant all send the toggle through `external`.
TEST(MenuPermissions, WhenTheMenuMustCloseFirst)
{
    struct Case {
        const char* key;
        bool enabled;
        json permissions;
        bool throughExternal;
    };
    const std::vector<Case> cases = {
        {"screenEnabled", true, {{"screenGranted", false}}, true},
        {"screenEnabled", true, json::object(), true},
        {"screenEnabled", true, {{"screenGranted", "yes"}}, true},
        {"screenEnabled", true, {{"screenGranted", true}}, false},
        {"screenEnabled", true, {{"micGranted", true}}, true},
        {"microphoneEnabled", true, {{"micGranted", true}}, false},
        {"microphoneEnabled", true, {{"screenGranted", true}}, true},
        {"screenEnabled", false, {{"screenGranted", false}}, false},
        {"microphoneEnabled", false, json::object(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.enabled) + " " + c.permissions.dump());
        MenuFixture menu;
        DeferredExternal external;
        external.install(*menu.state);
        menu.state->permissions.set(c.permissions);
        menu.state->togglePermission(c.key, c.enabled);
        // The busy flag is set before the toggle leaves, on both paths.
        EXPECT_TRUE(menu.state->permissionBusy);
        // Exactly one path is taken: either the toggle is already sent, or one action waits.
        EXPECT_EQ(menu.actions("permission-toggle").size(), c.throughExternal ? 0u : 1u);
        EXPECT_EQ(external.waiting.size(), c.throughExternal ? 1u : 0u);
        // On the direct path this runs nothing. Either way, exactly one toggle has left
        // afterwards.
        external.closeMenu();
        ASSERT_EQ(menu.actions("permission-toggle").size(), 1u);
        EXPECT_EQ(menu.last("permission-toggle")["value"], (json{{"key", c.key}, {"enabled", c.enabled}}));
    }
}

TEST(MenuPermissions, AFailedToggleStillReloadsThePermissions)
{
    MenuFixture menu;
    menu.state->error.set("old");
    // Switching off never waits for the menu, so the toggle leaves at once and the old error is
    // cleared.
    menu.state->togglePermission("microphoneEnabled", false);
    EXPECT_EQ(menu.state->error.get(), "");
    menu.answer("permission-toggle", std::nullopt, "Could not change it.");
    EXPECT_FALSE(menu.state->permissionBusy);
    EXPECT_EQ(menu.state->error.get(), "Could not change it.");
    // Even a failed toggle triggers one "permissions" request, so the switches show the system's
    // view.
    ASSERT_EQ(menu.actions("permissions").size(), 1u);
    menu.answer("permissions", json{{"micGranted", false}, {"microphoneEnabled", false}});
    EXPECT_EQ(menu.state->permissions.get(), (json{{"micGranted", false}, {"microphoneEnabled", false}}));
    EXPECT_EQ(menu.state->error.get(), "Could not change it."); // a success does not clear it
}

// Only an object replaces the permissions. The array answer changes nothing but its failure
// sentence still shows.
TEST(MenuPermissions, AnswersOfOtherShapesKeepThePermissions)
{
    MenuFixture menu;
    menu.state->loadPermissions();
    menu.answer("permissions", json{{"screenGranted", true}});
    menu.state->loadPermissions();
    menu.answer("permissions", json::array({1}), "No access.");
    EXPECT_EQ(menu.state->permissions.get(), (json{{"screenGranted", true}}));
    EXPECT_EQ(menu.state->error.get(), "No access.");
}

TEST(MenuPermissions, AnExternalActionRunAfterTheStateEndedDoesNothing)
{
    MenuFixture menu;
    DeferredExternal external;
    external.install(*menu.state);
    menu.state->togglePermission("screenEnabled", true);
    // Destroying the state nulls the cell held by the parked action.
    menu.state.reset();
    external.closeMenu(); // must not touch the gone state
    EXPECT_TRUE(menu.sent.empty());
}

// Builds a one-entry "services" answer. A null `email` leaves the key out, which counts as not
// signed in, like an empty one.
json connections(std::string id, json email)
{
    json entry = {{"id", id}, {"name", "Google"}};
    if (!email.is_null())
        entry["email"] = email;
    return {{"connections", json::array({entry})}};
}

// After a failed connect, the state asks for the list and shows the connect failure unless the
// list has "google" with a non-empty email. In the last row the list request fails too:
// `servicesResult` first shows "Offline.", then the unconnected result replaces it with the
// sign-in failure.
TEST(MenuServices, AFailedConnectIsJudgedByTheFollowingList)
{
    struct Case {
        const char* name;
        std::optional<json> servicesData;
        std::optional<std::string> servicesError;
        std::string shownError;
    };
    const std::vector<Case> cases = {
        {"connected after all", connections("google", "me@example.com"), std::nullopt, ""},
        {"empty e-mail", connections("google", ""), std::nullopt, "Sign-in failed."},
        {"no e-mail", connections("google", nullptr), std::nullopt, "Sign-in failed."},
        {"another service", connections("other", "me@example.com"), std::nullopt, "Sign-in failed."},
        {"services failed too", connections("google", "me@example.com"), "Offline.", "Sign-in failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        DeferredExternal external;
        external.install(*menu.state);
        menu.state->servicesError.set("old");
        menu.state->connect("google");
        EXPECT_EQ(menu.state->connecting.get(), "google");
        EXPECT_EQ(menu.state->servicesError.get(), "");
        // `connect` goes through `external`, so nothing is sent until the menu closes.
        EXPECT_TRUE(menu.actions("connect").empty()); // the menu closes first
        external.closeMenu();
        EXPECT_EQ(menu.last("connect")["value"], "google");
        menu.answer("connect", std::nullopt, "Sign-in failed.");
        // `connecting` is cleared only in the handler of the follow-up "services" answer.
        EXPECT_EQ(menu.state->connecting.get(), "google"); // until the list arrives
        menu.answer("services", c.servicesData, c.servicesError);
        EXPECT_FALSE(menu.state->connecting.get());
        EXPECT_EQ(menu.state->servicesError.get(), c.shownError);
    }
}

// No deferred runner here, so `connect` sends at once. `ASSERT_EQ` inside the lambda returns only
// from the lambda.
TEST(MenuServices, ASignInFailureWaitsForThePageToShowIt)
{
    MenuFixture menu;
    auto failSignIn = [&] {
        menu.state->connect("google");
        menu.answer("connect", std::nullopt, "No Google client in this build.");
        menu.answer("services", connections("google", nullptr));
        ASSERT_EQ(menu.state->servicesError.get(), "No Google client in this build.");
    };
    failSignIn();
    // Reopening the page refreshes the list, and a refresh may fail too.
    menu.state->loadServices();
    menu.answer("services", connections("google", nullptr));
    // While the failure is unseen, neither a good list nor a failed refresh replaces it.
    menu.state->servicesResult(std::nullopt, "Offline.");
    EXPECT_EQ(menu.state->servicesError.get(), "No Google client in this build.");
    // Once the page has shown it, the next good list clears the error.
    menu.state->connectFailureShown();
    menu.state->loadServices();
    menu.answer("services", connections("google", nullptr));
    EXPECT_EQ(menu.state->servicesError.get(), "");

    // Another sign-in takes its place at once.
    failSignIn();
    // A new `connect` resets the unseen flag and clears the error. Its successful list is applied,
    // and a later failure shows as usual.
    menu.state->connect("google");
    EXPECT_EQ(menu.state->servicesError.get(), "");
    menu.answer("connect", connections("google", "me@example.com"));
    menu.state->servicesResult(std::nullopt, "Offline.");
    EXPECT_EQ(menu.state->servicesError.get(), "Offline.");
}

// "connect" is a long operation: nothing happens at 599 s, and at 600 s the no-response failure
// triggers the "services" request. The list with an empty email then leaves that sentence shown.
TEST(MenuServices, AConnectThatTimesOutAsksForTheList)
{
    MenuFixture menu;
    menu.state->connect("google");
    menu.scheduler.advance(599s);
    EXPECT_TRUE(menu.actions("services").empty());
    menu.scheduler.advance(1s);
    menu.answer("services", connections("google", ""));
    EXPECT_EQ(menu.state->servicesError.get(), "Mirel did not respond. Try again.");
}

// A successful connect applies the list in its answer and asks for no other.
TEST(MenuServices, ASuccessfulConnectAppliesItsList)
{
    MenuFixture menu;
    menu.state->connect("google");
    menu.answer("connect", connections("google", "me@example.com"));
    EXPECT_FALSE(menu.state->connecting.get());
    ASSERT_EQ(menu.state->connections.get().size(), 1u);
    EXPECT_EQ(menu.state->connections.get()[0]["email"], "me@example.com");
    EXPECT_TRUE(menu.actions("services").empty());
}

TEST(MenuServices, AFailedOrOddListKeepsTheConnections)
{
    MenuFixture menu;
    menu.state->loadServices();
    menu.answer("services", connections("google", "me@example.com"));
    menu.state->servicesResult(std::nullopt, "Offline.");
    EXPECT_EQ(menu.state->servicesError.get(), "Offline.");
    // Each of these shapes returns early: a non-object item, a non-array value and a null answer
    // all leave the list and the error as they were.
    menu.state->servicesResult(json{{"connections", json::array({1})}}, std::nullopt);
    menu.state->servicesResult(json{{"connections", "none"}}, std::nullopt);
    menu.state->servicesResult(json(nullptr), std::nullopt);
    EXPECT_EQ(menu.state->connections.get().size(), 1u);
    EXPECT_EQ(menu.state->servicesError.get(), "Offline.");
    // An empty array is a valid list. It empties the connections and clears the error.
    menu.state->servicesResult(json{{"connections", json::array()}}, std::nullopt);
    EXPECT_TRUE(menu.state->connections.get().empty());
    EXPECT_EQ(menu.state->servicesError.get(), "");
}

TEST(MenuModels, OneActionAtATimeAndNoneWhileTheRuntimeIsBusy)
{
    MenuFixture menu;
    // `update` sets `runtimeBusy` from "menuRuntimeBusy", so the model action is dropped without a
    // send, without clearing the error and without setting busy.
    menu.state->update({{"menuRuntimeBusy", true}}, {});
    menu.state->error.set("kept");
    menu.state->modelAction("delete-model", "m");
    EXPECT_TRUE(menu.sent.empty());
    EXPECT_EQ(menu.state->error.get(), "kept");
    EXPECT_FALSE(menu.state->modelActionBusy);

    // A `config` without the flag clears `runtimeBusy`, since the flag defaults to false.
    menu.state->update({}, {});
    menu.state->modelAction("download-model", "m");
    EXPECT_TRUE(menu.state->modelActionBusy);
    EXPECT_EQ(menu.state->error.get(), "");
    menu.state->modelAction("delete-model", "m"); // dropped: one runs
    EXPECT_TRUE(menu.actions("delete-model").empty());
    // The failure answer clears busy, shows its sentence and sends "model-status" with a null
    // value.
    menu.answer("download-model", std::nullopt, "No space.");
    EXPECT_FALSE(menu.state->modelActionBusy);
    EXPECT_EQ(menu.state->error.get(), "No space.");
    EXPECT_EQ(menu.actions("model-status").size(), 1u);
    EXPECT_TRUE(menu.last("model-status")["value"].is_null());

    // The value can be any JSON. It is sent as given under the operation name.
    menu.state->modelAction("configure-model", {{"model", "m"}, {"contextSize", 8192}, {"load", true}});
    menu.answer("configure-model", json(nullptr));
    EXPECT_EQ(menu.state->error.get(), ""); // cleared when the action starts
    EXPECT_EQ(menu.actions("model-status").size(), 2u);
}

} // namespace
} // namespace mirel::notch
