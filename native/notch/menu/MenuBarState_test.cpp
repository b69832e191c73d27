// The menu-action exchange in virtual time, and what one `config` does to
// the menu state.

#include <regex>

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MenuFixture;

// Records how the one callback it hands out was called. The lambda captures `this`, so an Answer
// must outlive any request that might still answer or time out.
struct Answer {
    int calls = 0;
    std::optional<json> data;
    std::optional<std::string> error;
    // Each call overwrites `data` and `error`, so after repeated calls only the latest values
    // remain; `calls` is what shows a request ended more than once.
    MenuAnswer callback()
    {
        return [this](std::optional<json> got, std::optional<std::string> failure) {
            ++calls;
            data = std::move(got);
            error = std::move(failure);
        };
    }
};

TEST(MenuExchange, ARequestIsOneLineWithAFreshUpperCaseId)
{
    MenuFixture menu;
    // A nullptr value still produces a "value" key, holding JSON null.
    menu.state->request("permissions", nullptr);
    menu.state->request("permissions", nullptr);
    ASSERT_EQ(menu.sent.size(), 2u);
    const json& first = menu.sent[0];
    // Exactly four keys: type, operation, value and id.
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(first["type"], "menu-action");
    EXPECT_EQ(first["operation"], "permissions");
    EXPECT_TRUE(first.contains("value") && first["value"].is_null());
    // Upper-case hex in the version-4 UUID layout: a fixed 4 opens the third group and 8, 9, A or
    // B opens the fourth.
    std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(), uuid)) << first["id"];
    // Two requests for the same operation get different ids; answers are routed by these ids.
    EXPECT_NE(first["id"], menu.sent[1]["id"]);
    // What reaches the pipe: keys in ascending order, the null written out.
    auto line = encodeMessage(first);
    ASSERT_TRUE(line);
    // The expected text lists the keys as id, operation, type, value, which is ascending order.
    EXPECT_EQ(*line, R"({"id":)" + first["id"].dump() + R"(,"operation":"permissions","type":"menu-action","value":null})");
}

// Timeline: permissions and delete-model wait 30 s and configure-model waits 600 s. Every advance
// adds to the time before it.
TEST(MenuExchange, AnswersAndTimeOutsEachEndARequestOnce)
{
    MenuFixture menu;
    Answer permissions, configure, removal;
    menu.state->request("permissions", nullptr, permissions.callback());
    menu.state->request("configure-model", {{"model", "m"}, {"contextSize", 4096}, {"load", true}}, configure.callback());
    menu.state->request("delete-model", "m", removal.callback());

    // At 29 s permissions is still within its 30 s limit, so the answer below is delivered.
    menu.scheduler.advance(29s);
    menu.answer("permissions", json{{"micGranted", true}});
    EXPECT_EQ(permissions.calls, 1);
    EXPECT_EQ(permissions.data, (json{{"micGranted", true}}));
    EXPECT_FALSE(permissions.error);

    menu.scheduler.advance(1s); // 30 s: the permissions timer finds nothing
    EXPECT_EQ(permissions.calls, 1);
    // delete-model ended at exactly 30 s through its timer: one call, no data, and the time-out
    // text as the error.
    EXPECT_EQ(removal.calls, 1);
    EXPECT_FALSE(removal.data);
    EXPECT_EQ(removal.error, "Mirel did not respond. Try again.");

    menu.scheduler.advance(10s); // 40 s: too late for "delete-model"
    // An answer that arrives after the time-out finds no pending request and is dropped; the
    // callback is not called a second time.
    menu.answer("delete-model", json(nullptr));
    EXPECT_EQ(removal.calls, 1);
    EXPECT_EQ(removal.error, "Mirel did not respond. Try again.");

    // 29 + 1 + 10 + 260 = 300 s, still inside configure-model's 600 s limit, so it has not ended
    // yet.
    menu.scheduler.advance(260s); // 5 minutes in: "configure-model" waits up to 10
    EXPECT_EQ(configure.calls, 0);
    menu.answer("configure-model", json(nullptr));
    EXPECT_EQ(configure.calls, 1);
    EXPECT_EQ(configure.data, json(nullptr)); // a null "data" is a value
    EXPECT_FALSE(configure.error);
    // Time is now 900 s, past configure-model's deadline. Its timer finds the request already
    // answered and does nothing.
    menu.scheduler.advance(600s);
    EXPECT_EQ(configure.calls, 1);
    // All three requests have ended, one way or the other, and none remain registered.
    EXPECT_EQ(menu.state->pendingRequests(), 0u);
}

TEST(MenuExchange, TheLongTimeOutIsForFiveOperationsOnly)
{
    // Three operations here wait only 30 s, including an unknown name, which gets the short limit
    // as well.
    for (std::string operation : {"install-update", "connect", "import-skill", "export-skill", "configure-model",
             "services", "save-agent", "some-future-operation"}) {
        SCOPED_TRACE(operation);
        // A fresh fixture per operation, so neither timers nor sent lines carry over between
        // iterations.
        MenuFixture menu;
        Answer answer;
        menu.state->request(operation, nullptr, answer.callback());
        // At 30 s the short requests have timed out, calling their callback once; the long ones
        // are still waiting.
        menu.scheduler.advance(30s);
        bool isLong = operation == "install-update" || operation == "connect" || operation == "import-skill"
            || operation == "export-skill" || operation == "configure-model";
        EXPECT_EQ(answer.calls, isLong ? 0 : 1);
        // 30 + 570 = 600 s, exactly the long limit, so every request has now ended exactly once.
        menu.scheduler.advance(570s);
        EXPECT_EQ(answer.calls, 1);
    }
}

TEST(MenuExchange, AnswersAreMatchedByIdNotByOrder)
{
    MenuFixture menu;
    Answer first, second;
    menu.state->request("permissions", nullptr, first.callback());
    menu.state->request("permissions", nullptr, second.callback());
    auto sent = menu.actions("permissions");
    // The second request is answered first; routing by id still reaches the right callback.
    menu.state->receive({{"type", "menu-result"}, {"id", sent[1]["id"]}, {"data", {{"n", 2}}}});
    menu.state->receive({{"type", "menu-result"}, {"id", sent[0]["id"]}, {"data", {{"n", 1}}}});
    EXPECT_EQ(first.data, (json{{"n", 1}}));
    EXPECT_EQ(second.data, (json{{"n", 2}}));
    // A second answer for the same id finds nothing.
    menu.state->receive({{"type", "menu-result"}, {"id", sent[0]["id"]}, {"data", {{"n", 3}}}});
    // The duplicate answer leaves both the call count and the earlier data unchanged.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.data, (json{{"n", 1}}));
}

TEST(MenuExchange, ResultShapes)
{
    MenuFixture menu;
    Answer answer;
    menu.state->request("services", nullptr, answer.callback());
    // The id of the most recent "services" action, used to answer it below.
    std::string id = menu.last("services")["id"];
    // Without a text "id" a result answers nothing.
    menu.state->receive({{"type", "menu-result"}, {"data", {{"x", 1}}}});
    // A numeric id is not matched, even though it is present.
    menu.state->receive({{"type", "menu-result"}, {"id", 7}, {"data", {{"x", 1}}}});
    EXPECT_EQ(answer.calls, 0);
    // An "error" that is not a text counts as success; no "data" is none.
    menu.state->receive({{"type", "menu-result"}, {"id", id}, {"error", {{"code", 1}}}});
    // The request ends as a success: the error is none because it was not text, and the data is
    // none because "data" was absent.
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.error);
    EXPECT_FALSE(answer.data);
}

TEST(MenuExchange, ATimerThatOutlivesTheStateDoesNothing)
{
    MenuFixture menu;
    Answer answer;
    menu.state->request("permissions", nullptr, answer.callback());
    // The state is destroyed while its 30 s timer is still scheduled.
    menu.state.reset();
    menu.scheduler.advance(31s);
    // When the timer fires at 31 s, the callback is not called, not even with the time-out error.
    EXPECT_EQ(answer.calls, 0);
}

// --- config ---------------------------------------------------------------

json fullConfig()
{
    // The baseline that sets every key the menu reads. The operation "m" matches the progress
    // model "m", so completed 1 of total 4 gives a fraction of 0.25.
    return {{"type", "config"}, {"menuRuntimeBusy", true},
        {"menuAgents", json::array({{{"id", "a1"}, {"name", "Mirel"}, {"extra", nullptr}}})},
        {"menuModels", json::array({MenuFixture::model("m", {"chat"})})},
        {"menuRecommendedModels", json::array({MenuFixture::model("r", {"speech"}, {{"bestMatch", true}})})},
        {"menuModelOperation", "m"}, {"menuModelError", "Disk full."},
        {"menuModelProgress", {{"model", "m"}, {"total", 4}, {"completed", 1}}}, {"appVersion", "0.2.0"},
        {"previewActive", true}, {"menuUpdate", {{"version", "2.0"}, {"notes", "New."}}}};
}

TEST(MenuConfig, FullConfigFillsEveryField)
{
    MenuFixture menu;
    // The typed agents are passed alongside the config; `agents` holds this vector, while
    // `agentValues` holds the raw JSON from "menuAgents".
    std::vector<WidgetAgent> agents{{.id = "a1", .name = "Mirel"}};
    menu.state->update(fullConfig(), agents);
    const auto& state = *menu.state;
    EXPECT_TRUE(state.runtimeBusy);
    EXPECT_EQ(state.agents.get(), agents);
    ASSERT_EQ(state.agentValues.get().size(), 1u);
    EXPECT_TRUE(state.agentValues.get()[0].contains("extra")); // a null is kept as a value
    ASSERT_EQ(state.models.get().size(), 1u);
    // "Model m" is the name the fixture's model helper gives id "m".
    EXPECT_EQ(state.models.get()[0].name, "Model m");
    // True because the decoded model "m" lists the "chat" capability.
    EXPECT_TRUE(state.hasChatModel());
    ASSERT_EQ(state.recommendedModels.get().size(), 1u);
    EXPECT_EQ(state.recommendedModels.get()[0].bestMatch, true);
    EXPECT_EQ(state.downloadingModel.get(), "m");
    EXPECT_EQ(state.downloadError.get(), "Disk full.");
    // Derived as 1 / 4, because "menuModelOperation" equals the progress "model".
    EXPECT_EQ(state.downloadFraction.get(), 0.25);
    EXPECT_EQ(state.version.get(), "0.2.0");
    EXPECT_TRUE(state.previewActive);
    EXPECT_EQ(state.updateVersion.get(), "2.0");
    EXPECT_EQ(state.updateNotes.get(), "New.");
}

// Each case first applies fullConfig() and then its own config on top, so "keeps" means the
// baseline value survived. Absent keys are not handled alike: absent menuModels empties the
// models, while absent menuAgents keeps the agent values.
TEST(MenuConfig, AbsentAndWrongKeys)
{
    struct Case {
        const char* name;
        json config; // applied after fullConfig()
        std::function<void(const MenuBarState&)> check;
    };
    const std::vector<Case> cases = {
        {"no menuModels empties the models", {{"type", "config"}},
            [](const MenuBarState& s) {
                EXPECT_TRUE(s.models.get().empty());
                EXPECT_TRUE(s.recommendedModels.get().empty());
                EXPECT_FALSE(s.hasChatModel());
            }},
        {"an entry without size keeps the models",
            {{"menuModels", json::array({MenuFixture::model("n", {"chat"}), {{"id", "x"}, {"name", "X"}, {"capabilities", {"chat"}}}})}},
            [](const MenuBarState& s) { EXPECT_EQ(s.models.get().at(0).id, "m"); }},
        {"a null size keeps the models",
            {{"menuModels", json::array({MenuFixture::model("n", {"chat"}, {{"size", nullptr}})})}},
            [](const MenuBarState& s) { EXPECT_EQ(s.models.get().at(0).id, "m"); }},
        {"an optional key of the wrong type keeps the models",
            {{"menuModels", json::array({MenuFixture::model("n", {"chat"}, {{"loaded", "yes"}})})}},
            [](const MenuBarState& s) { EXPECT_EQ(s.models.get().at(0).id, "m"); }},
        {"a null optional key is absent",
            {{"menuModels", json::array({MenuFixture::model("n", {"chat"}, {{"url", nullptr}, {"extra", 1}})})}},
            [](const MenuBarState& s) {
                // The new list replaced the baseline: a null url counts as absent, and the unknown
                // key "extra" is ignored.
                EXPECT_EQ(s.models.get().at(0).id, "n");
                EXPECT_FALSE(s.models.get().at(0).url);
            }},
        {"menuModels not a list keeps the models", {{"menuModels", "many"}},
            [](const MenuBarState& s) { EXPECT_EQ(s.models.get().size(), 1u); }},
        {"no menuAgents keeps the agent values", {{"type", "config"}},
            [](const MenuBarState& s) { EXPECT_EQ(s.agentValues.get().size(), 1u); }},
        {"menuAgents with a non-object keeps them", {{"menuAgents", json::array({1})}},
            [](const MenuBarState& s) { EXPECT_EQ(s.agentValues.get().size(), 1u); }},
        {"no menuRuntimeBusy is false", {{"type", "config"}},
            [](const MenuBarState& s) { EXPECT_FALSE(s.runtimeBusy); }},
        {"menuRuntimeBusy of another type is false", {{"menuRuntimeBusy", 1}},
            [](const MenuBarState& s) { EXPECT_FALSE(s.runtimeBusy); }},
        {"no menuUpdate keeps the offer", {{"type", "config"}},
            [](const MenuBarState& s) {
                EXPECT_EQ(s.updateVersion.get(), "2.0");
                EXPECT_EQ(s.updateNotes.get(), "New.");
            }},
        {"a menuUpdate without texts withdraws it", {{"menuUpdate", {{"version", 2}}}},
            [](const MenuBarState& s) {
                // Withdrawing the offer clears the version to none and empties the notes to "".
                EXPECT_FALSE(s.updateVersion.get());
                EXPECT_EQ(s.updateNotes.get(), "");
            }},
        {"no menuModelError empties it", {{"type", "config"}},
            [](const MenuBarState& s) { EXPECT_EQ(s.downloadError.get(), ""); }},
        {"no appVersion or previewActive keeps them", {{"type", "config"}},
            [](const MenuBarState& s) {
                EXPECT_EQ(s.version.get(), "0.2.0");
                EXPECT_TRUE(s.previewActive);
            }},
        {"no menuModelOperation is none", {{"type", "config"}},
            [](const MenuBarState& s) { EXPECT_FALSE(s.downloadingModel.get()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        // The baseline is applied with an empty agent list.
        menu.state->update(fullConfig(), {});
        json next = c.config;
        // Every overlay is sent with "type": "config", so a case that lists only one key is still
        // a config.
        next["type"] = "config";
        menu.state->update(next, {});
        c.check(*menu.state);
    }
}

TEST(MenuConfig, DownloadProgress)
{
    struct Case {
        json operation; // null: absent
        json progress;
        std::optional<double> fraction;
    };
    // A fraction needs the operation to equal the progress "model" (two absent values count as
    // equal), a positive numeric total and a numeric completed. The result is clamped to [0, 1]:
    // 300/200 gives 1.0 and -5/200 gives 0.0. A text total, a missing completed or a non-object
    // progress gives none.
    const std::vector<Case> cases = {
        {"a", {{"model", "a"}, {"total", 200}, {"completed", 50}}, 0.25},
        {"b", {{"model", "a"}, {"total", 200}, {"completed", 50}}, std::nullopt},
        {nullptr, {{"model", "a"}, {"total", 200}, {"completed", 50}}, std::nullopt},
        {nullptr, {{"total", 200}, {"completed", 50}}, 0.25}, // both none count as equal
        {"a", {{"model", "a"}, {"total", 0}, {"completed", 50}}, std::nullopt},
        {"a", {{"model", "a"}, {"total", 200}, {"completed", 300}}, 1.0},
        {"a", {{"model", "a"}, {"total", 200}, {"completed", -5}}, 0.0},
        {"a", {{"model", "a"}, {"total", 200.0}, {"completed", 20.5}}, 20.5 / 200},
        {"a", {{"model", "a"}, {"total", "200"}, {"completed", 50}}, std::nullopt},
        {"a", {{"model", "a"}, {"total", 200}}, std::nullopt},
        {"a", json::array({1}), std::nullopt},
        // A voice report read as a download of "": no row's model, no fraction.
        {"", {{"model", ""}, {"total", 0}, {"completed", 0}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation.dump() + " " + c.progress.dump());
        MenuFixture menu;
        // Neither operation nor model is present, so they count as equal and 1/2 = 0.5. A later
        // none therefore shows the value was cleared, not just left unset.
        menu.state->update({{"menuModelProgress", {{"total", 2}, {"completed", 1}}}}, {});
        ASSERT_EQ(menu.state->downloadFraction.get(), 0.5);
        json config = {{"menuModelProgress", c.progress}};
        // A null operation means the key is omitted altogether.
        if (!c.operation.is_null())
            config["menuModelOperation"] = c.operation;
        menu.state->update(config, {});
        EXPECT_EQ(menu.state->downloadFraction.get(), c.fraction);
    }
}

TEST(MenuConfig, ModelSummary)
{
    auto decode = [](json extra) {
        // A model with capabilities chat and vision; `extra` adds keys to the fixture's entry or
        // overrides them.
        auto model = decodeMenuModel(MenuFixture::model("m", {"chat", "vision"}, std::move(extra)));
        EXPECT_TRUE(model);
        return model ? model->summary() : "";
    };
    // The order is size first, then capabilities in list order, with "Best fit" last.
    EXPECT_EQ(decode({{"size", "4.2 GB"}, {"bestMatch", true}}), "4.2 GB · Chat · Vision · Best fit");
    EXPECT_EQ(decode({{"size", ""}}), "Chat · Vision");
    // An explicit false adds nothing. "1 GB" is the fixture's size when none is given.
    EXPECT_EQ(decode({{"bestMatch", false}}), "1 GB · Chat · Vision");
    // The empty capability gives an empty label and is skipped. "COMPUTER use" is title-cased to
    // "Computer Use".
    auto all = decodeMenuModel(MenuFixture::model("m", {"speech", "transcribe", "image", "video", "", "COMPUTER use"}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->summary(), "1 GB · Speech · Transcription · Images · Video · Computer Use");
    // ICU title-casing also capitalises accented letters.
    EXPECT_EQ(capabilityLabel("élan vital"), "Élan Vital");
    EXPECT_EQ(capabilityLabel("Chat"), "Chat"); // not the known "chat": title-cased as it is
}

TEST(MenuConfig, WholeNumbersAndListsOfModelFields)
{
    auto decoded = decodeMenuModel(MenuFixture::model("m", {"chat"},
        {{"contextSize", 4096.0}, {"contextSizes", {2048, 4096}}, {"voices", {"af_heart"}}, {"loaded", true}}));
    ASSERT_TRUE(decoded);
    // 4096.0 is accepted as a whole number and stored as 4096.
    EXPECT_EQ(decoded->contextSize, 4096);
    EXPECT_EQ(decoded->contextSizes, (std::vector<std::int64_t>{2048, 4096}));
    // One bad optional field rejects the whole model, not just that field.
    EXPECT_FALSE(decodeMenuModel(MenuFixture::model("m", {"chat"}, {{"contextSize", 1.5}})));
    EXPECT_FALSE(decodeMenuModel(MenuFixture::model("m", {"chat"}, {{"voices", {"a", 1}}})));
    // A null inside a list is not treated as absent; it fails the text check.
    EXPECT_FALSE(decodeMenuModel(MenuFixture::model("m", {}, {{"capabilities", {"chat", nullptr}}})));
    // An array is not an object, so it is never a model.
    EXPECT_FALSE(decodeMenuModel(json::array()));
}

TEST(MenuConfig, PageCorrections)
{
    MenuFixture menu;
    json config = {{"menuModels", json::array({MenuFixture::model("m", {"chat"})})}};
    menu.state->update(config, {{.id = "a1"}});

    // A model page stays as long as that model is still listed.
    menu.state->page.set(MenuPage::model("m"));
    menu.state->update(config, {{.id = "a1"}});
    EXPECT_EQ(menu.state->page.get(), MenuPage::model("m"));
    menu.state->update({{"menuModels", json::array()}}, {{.id = "a1"}});
    // Once the model disappears, the page falls back to the models list.
    EXPECT_EQ(menu.state->page.get().kind, MenuPage::Kind::models);

    // The agent being created is not listed yet: its own page stays.
    menu.state->editAgent("new-agent");
    menu.state->update(config, {{.id = "a1"}});
    // This agent is not in the agent list, yet its page is kept because it is the agent being
    // created.
    EXPECT_EQ(menu.state->page.get(), MenuPage::agent("new-agent"));
    menu.state->page.set(MenuPage::agent("a1"));
    menu.state->update(config, {{.id = "a1"}});
    EXPECT_EQ(menu.state->page.get(), MenuPage::agent("a1"));
    menu.state->page.set(MenuPage::agent("gone"));
    menu.state->update(config, {{.id = "a1"}});
    // An agent page whose id is no longer listed falls back to the agents list.
    EXPECT_EQ(menu.state->page.get().kind, MenuPage::Kind::agents);

    menu.state->page.set(MenuPage{MenuPage::Kind::services, {}});
    // A page without an id, like services, is unaffected even by an empty config with no agents.
    menu.state->update({}, {});
    EXPECT_EQ(menu.state->page.get().kind, MenuPage::Kind::services);
}

TEST(MenuConfig, ChangesAreAnnouncedOnlyWhenSomethingChanged)
{
    MenuFixture menu;
    int announced = 0;
    menu.state->changed.connect([&] { ++announced; });
    menu.state->update(fullConfig(), {});
    // Only "at least once" is asserted, not an exact count.
    EXPECT_GT(announced, 0);
    int before = announced;
    // Sending an identical config announces nothing, because no field changed.
    menu.state->update(fullConfig(), {});
    EXPECT_EQ(announced, before);
}

TEST(MenuThroughController, ActionsLeaveOnTheChannelAndResultsComeBack)
{
    testing::ModelHarness h;
    // The harness's config leaves the menu with a readable chat model, as the next check confirms.
    h.configure();
    auto* menu = h.controller->menuBar();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->hasChatModel());
    menu->loadPermissions();
    // loadPermissions sends exactly one menu-action on the channel.
    auto actions = h.take("menu-action");
    ASSERT_EQ(actions.size(), 1u);
    // The answer is matched by the id of that action, and its data becomes `permissions`.
    h.receive({{"type", "menu-result"}, {"id", actions[0]["id"]}, {"data", {{"micGranted", true}}}});
    EXPECT_EQ(menu->permissions.get(), (json{{"micGranted", true}}));
    // The widget opens only with a chat model the menu can read.
    auto unreadable = testing::ModelHarness::config();
    // The entry lacks the required "size", so the whole list is refused and the earlier one is
    // kept.
    unreadable["menuModels"] = json::array({{{"id", "m"}, {"name", "M"}, {"capabilities", {"chat"}}}});
    h.receive(unreadable);
    EXPECT_TRUE(h.controller->widgetEnabled()); // a bad list keeps the good one
    unreadable.erase("menuModels");
    h.receive(unreadable);
    // Without "menuModels" the models are emptied, so there is no chat model and the widget is
    // disabled.
    EXPECT_FALSE(h.controller->widgetEnabled());
}

} // namespace
} // namespace mirel::notch
