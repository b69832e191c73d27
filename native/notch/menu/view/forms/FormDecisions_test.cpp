// The forms' decisions without a display: which fields the agent form
// shows, how a field reads, the list heights, the preview request, the
// service and permission switches, and the context-length buttons.

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"
#include "native/notch/menu/view/forms/AccessFormDecisions.h"
#include "native/notch/menu/view/forms/AgentFormDecisions.h"
#include "native/notch/menu/view/forms/ModelDetailsDecisions.h"

namespace mirel::notch {
namespace {

using nlohmann::json;
using testing::MenuFixture;

// Reduces fields to their titles so that a whole case compares order and membership in one check.
std::vector<std::string> titles(const std::vector<FormField>& fields)
{
    std::vector<std::string> found;
    for (const auto& field : fields)
        found.push_back(field.title);
    return found;
}

TEST(AgentFormDecisions, FieldsFollowTheInstalledModelsAndTheDraftsSpeechModel)
{
    // Four speech models that each reach a different branch of the voice rule: two voices, one
    // voice, no `voices` key and an empty `voices` array.
    json kokoro = MenuFixture::model("local:kokoro", {"speech"}, {{"voices", {"af_heart", "bf_emma"}}});
    json pocket = MenuFixture::model("local:pocket-tts", {"speech"}, {{"voices", {"alba"}}});
    json silent = MenuFixture::model("local:silent", {"speech"});
    json emptyVoices = MenuFixture::model("local:quiet", {"speech"}, {{"voices", json::array()}});
    struct Case {
        const char* name;
        json models;
        json draft;
        std::vector<std::string> titles;
    };
    // The three fields that appear with no models installed at all.
    std::vector<std::string> base{"Intelligence", "Speech", "Transcription"};
    // The case table also pins that fields follow the form's own table order, not the order of a
    // model's capabilities. Matching is exact: "Video" and "images" are not "video" and "image",
    // so that model adds nothing. Language appears only with kokoro and its voices, Voice for any
    // installed speech model with a non-empty list. A speech model that is missing, or that is not
    // a string, adds neither.
    std::vector<Case> cases{
        {"no models", json::array(), json::object(), base},
        {"a video model", json::array({MenuFixture::model("v", {"video"})}), json::object(),
            {"Intelligence", "Video", "Speech", "Transcription"}},
        {"every capability, in table order",
            json::array({MenuFixture::model("all", {"transcribe", "video", "image", "computer", "speech", "chat"})}),
            json::object(), {"Intelligence", "Computer use", "Images", "Video", "Speech", "Transcription"}},
        {"capabilities match exactly", json::array({MenuFixture::model("v", {"Video", "images"})}), json::object(),
            base},
        {"kokoro with voices", json::array({kokoro}), {{"speechModel", "local:kokoro"}},
            {"Intelligence", "Speech", "Transcription", "Language", "Voice"}},
        {"another model with voices", json::array({pocket}), {{"speechModel", "local:pocket-tts"}},
            {"Intelligence", "Speech", "Transcription", "Voice"}},
        {"a model without a voice list", json::array({silent}), {{"speechModel", "local:silent"}}, base},
        {"an empty voice list", json::array({emptyVoices}), {{"speechModel", "local:quiet"}}, base},
        {"a speech model not installed", json::array({kokoro}), {{"speechModel", "local:gone"}}, base},
        {"a speech model that is not a text", json::array({kokoro}), {{"speechModel", 3}}, base},
    };
    // Each case gets a fresh fixture, so the models and draft of one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        menu.state->update({{"menuModels", c.models}}, {});
        menu.state->draft.set(c.draft);
        // The whole title list is compared, so an extra, missing or reordered field fails the
        // case.
        EXPECT_EQ(titles(agentFormFields(*menu.state)), c.titles);
    }
}

TEST(AgentFormDecisions, APreviewIsOfferedForTwoModelsAndAsksWithTheDraftsVoice)
{
    struct Case {
        json draft;
        bool shows;
        json value;
    };
    // Only the exact ids `local:kokoro` and `local:pocket-tts` show a preview; a bare "kokoro"
    // does not. A voice that is not a string reads as "". The value is built even when no preview
    // shows, and an empty draft gives "" for both keys.
    std::vector<Case> cases{
        {{{"speechModel", "local:kokoro"}}, true, {{"speechModel", "local:kokoro"}, {"voice", ""}}},
        {{{"speechModel", "local:pocket-tts"}, {"voice", "alba"}}, true,
            {{"speechModel", "local:pocket-tts"}, {"voice", "alba"}}},
        {{{"speechModel", "local:kokoro"}, {"voice", 7}}, true, {{"speechModel", "local:kokoro"}, {"voice", ""}}},
        {{{"speechModel", "local:whisper"}}, false, {{"speechModel", "local:whisper"}, {"voice", ""}}},
        {{{"speechModel", "kokoro"}}, false, {{"speechModel", "kokoro"}, {"voice", ""}}},
        {json::object(), false, {{"speechModel", ""}, {"voice", ""}}},
    };
    for (const auto& c : cases) {
        // The dumped draft labels the case, since these cases have no names.
        SCOPED_TRACE(c.draft.dump());
        EXPECT_EQ(showsVoicePreview(c.draft), c.shows);
        EXPECT_EQ(voicePreviewValue(c.draft), c.value);
    }
}

TEST(AgentFormDecisions, AFieldWithoutRealChoicesIsDisabledAndReadsNone)
{
    MenuFixture menu;
    // The fixture starts with no models, so all three always-present fields are disabled and read
    // "None".
    for (const char* field : {"model", "speechModel", "transcribeModel"}) {
        SCOPED_TRACE(field);
        auto view = selectionFieldView(*menu.state, field);
        EXPECT_EQ(view.label, "None");
        EXPECT_FALSE(view.enabled);
    }
    // One installed transcription model, chosen in the draft, makes the field open with that
    // model's title as its header.
    menu.state->update({{"menuModels", json::array({MenuFixture::model("w", {"transcribe"})})}}, {});
    menu.state->draft.set({{"transcribeModel", "w"}});
    auto view = selectionFieldView(*menu.state, "transcribeModel");
    EXPECT_EQ(view.label, "Model w");
    EXPECT_TRUE(view.enabled);
    EXPECT_EQ(view.chosen, "w");
    // The list begins with a "None" choice whose value is "", so a real model never sits at index
    // 0.
    EXPECT_EQ(view.choices, (std::vector<MenuChoice>{{"", "None"}, {"w", "Model w"}}));
}

TEST(AgentFormDecisions, AnOpenListShowsOneToFiveRows)
{
    // Each row is 38 px. Counts below one are lifted to one row (0 gives 38), and counts above
    // five are capped at five rows (6 or 40 give 190).
    std::vector<std::pair<std::size_t, int>> cases{{0, 38}, {1, 38}, {2, 76}, {3, 114}, {5, 190}, {6, 190}, {40, 190}};
    for (auto [count, height] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(choiceListHeight(count), height);
    }
}

// Both service rows always come back, gmail first, whatever the connections say.
TEST(AccessFormDecisions, ServiceSwitchesShowTheAccountAndWaitForOneSignInAtATime)
{
    struct Case {
        const char* name;
        json connections;
        std::optional<std::string> connecting;
        bool busy;
        std::vector<bool> on;
        std::vector<bool> enabled;
        std::vector<bool> waiting;
        std::vector<std::string> accounts;
    };
    // A null `connections` stands for no answer yet. With two gmail entries, the first email is
    // the account. An empty, missing or non-string email reads as off. While one service signs in,
    // both switches are disabled but only that row waits. A running disconnect (`busy`) disables
    // both switches and marks no row as waiting.
    std::vector<Case> cases{
        {"before any answer", nullptr, std::nullopt, false, {false, false}, {true, true}, {false, false}, {"", ""}},
        {"gmail connected",
            json::array({{{"id", "gmail"}, {"email", "a@b.c"}}, {{"id", "gmail"}, {"email", "later@b.c"}}}),
            std::nullopt, false, {true, false}, {true, true}, {false, false}, {"a@b.c", ""}},
        {"empty or missing email reads off",
            json::array({{{"id", "gmail"}, {"email", ""}}, {{"id", "calendar"}}}), std::nullopt, false,
            {false, false}, {true, true}, {false, false}, {"", ""}},
        {"an email that is not a text", json::array({{{"id", "calendar"}, {"email", 5}}}), std::nullopt, false,
            {false, false}, {true, true}, {false, false}, {"", ""}},
        {"gmail signing in", nullptr, "gmail", false, {false, false}, {false, false}, {true, false}, {"", ""}},
        {"calendar signing in", json::array({{{"id", "gmail"}, {"email", "a@b.c"}}}), "calendar", false,
            {true, false}, {false, false}, {false, true}, {"a@b.c", ""}},
        {"a disconnect runs", json::array({{{"id", "gmail"}, {"email", "a@b.c"}}}), std::nullopt, true,
            {true, false}, {false, false}, {false, false}, {"a@b.c", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        // Only arrays are written to the state, so a null case leaves `connections` as the fixture
        // built it.
        if (c.connections.is_array())
            menu.state->connections.set(std::vector<json>(c.connections.begin(), c.connections.end()));
        menu.state->connecting.set(c.connecting);
        // `busy` is passed in rather than read from the state, so the caller decides what counts
        // as a running change.
        auto rows = serviceRows(*menu.state, c.busy);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].id, "gmail");
        EXPECT_EQ(rows[0].title, "Gmail");
        EXPECT_EQ(rows[0].icon, "envelope");
        EXPECT_EQ(rows[1].id, "calendar");
        EXPECT_EQ(rows[1].title, "Google Calendar");
        EXPECT_EQ(rows[1].icon, "calendar");
        for (std::size_t index = 0; index < 2; ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(rows[index].on, c.on[index]);
            EXPECT_EQ(rows[index].enabled, c.enabled[index]);
            EXPECT_EQ(rows[index].waiting, c.waiting[index]);
            EXPECT_EQ(rows[index].account, c.accounts[index]);
        }
    }
}

// Both permission rows share one enabled flag, so the cases check a single value for both.
TEST(AccessFormDecisions, PermissionSwitchesWaitForTheFirstAnswerAndForAnyChange)
{
    struct Case {
        const char* name;
        json permissions;
        bool busy;
        std::vector<bool> on;
        bool enabled;
    };
    // An empty object stands for no answer yet and disables both switches. Entries that are not
    // booleans read off but still leave the switches enabled. Both a running change and
    // `requesting: true` disable them; `requesting: false` does not.
    std::vector<Case> cases{
        {"before any answer", json::object(), false, {false, false}, false},
        {"answered", {{"microphoneEnabled", true}, {"screenEnabled", false}}, false, {true, false}, true},
        {"entries that are not flags read off", {{"microphoneEnabled", "yes"}, {"screenEnabled", 1}}, false,
            {false, false}, true},
        {"a change runs", {{"microphoneEnabled", true}}, true, {true, false}, false},
        {"the system asks", {{"screenEnabled", true}, {"requesting", true}}, false, {false, true}, false},
        {"requesting false", {{"screenEnabled", true}, {"requesting", false}}, false, {false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture menu;
        menu.state->permissions.set(c.permissions);
        menu.state->permissionBusy.set(c.busy);
        auto rows = permissionRows(*menu.state);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].key, "microphoneEnabled");
        EXPECT_EQ(rows[0].title, "Microphone");
        EXPECT_EQ(rows[0].subtitle, "Talk to Mirel");
        EXPECT_EQ(rows[0].icon, "mic");
        EXPECT_EQ(rows[1].key, "screenEnabled");
        EXPECT_EQ(rows[1].title, "Screen capture");
        // The subtitle uses the typographic apostrophe U+2019, not an ASCII quote.
        EXPECT_EQ(rows[1].subtitle, "See what\u2019s on your screen");
        EXPECT_EQ(rows[1].icon, "display");
        for (std::size_t index = 0; index < 2; ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(rows[index].on, c.on[index]);
            EXPECT_EQ(rows[index].enabled, c.enabled);
        }
    }
}

TEST(ModelDetailsDecisions, ContextSizesReadInWholeKibitokensWithTheSizeInForceHighlighted)
{
    // Labels are whole kibitokens rounded down: 5000/1024 is 4.88, so "4K"; 1000 gives "0K";
    // 131072/1024 gives "128K".
    std::vector<std::pair<std::int64_t, std::string>> labels{
        {4096, "4K"}, {5000, "4K"}, {8192, "8K"}, {32768, "32K"}, {131072, "128K"}, {1000, "0K"}};
    for (const auto& [tokens, label] : labels) {
        SCOPED_TRACE(tokens);
        EXPECT_EQ(contextSizeLabel(tokens), label);
    }

    // A choice is highlighted when its size equals the model's `contextSize`, here 8192, the
    // second of four.
    MenuModel model{.id = "m", .name = "Qwen", .contextSize = 8192, .contextSizes = {{4096, 8192, 16384, 32768}}};
    EXPECT_EQ(contextSizeChoices(model), (std::vector<ContextSizeChoice>{{4096, "4K", false}, {8192, "8K", true},
                                             {16384, "16K", false}, {32768, "32K", false}}));
    struct Case {
        const char* name;
        std::optional<std::int64_t> inForce;
        std::optional<std::vector<std::int64_t>> offered;
        std::size_t buttons;
        int highlighted;
    };
    // No size in force, or one that is not offered (2048), highlights nothing but still gives a
    // button per offered size. An absent list and an empty list both give no buttons. The offered
    // order is kept even when it is not ascending, so the highlight lands at index 1.
    std::vector<Case> cases{
        {"none in force", std::nullopt, {{4096, 8192}}, 2, 0},
        {"in force but not offered", 2048, {{4096, 8192}}, 2, 0},
        {"no list", 8192, std::nullopt, 0, 0},
        {"an empty list", 8192, {{}}, 0, 0},
        {"the list order is kept", 4096, {{8192, 4096}}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuModel entry{.id = "m", .contextSize = c.inForce, .contextSizes = c.offered};
        auto buttons = contextSizeChoices(entry);
        ASSERT_EQ(buttons.size(), c.buttons);
        EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](auto& b) { return b.highlighted; }),
            c.highlighted);
    }
    // Confirms, by the second button's size, that the unsorted order 8192, 4096 reaches the
    // buttons unchanged.
    EXPECT_EQ(contextSizeChoices(MenuModel{.contextSize = 4096, .contextSizes = {{8192, 4096}}})[1].size, 4096);
}

TEST(ModelDetailsDecisions, AChoiceAsksToKeepALoadedModelLoaded)
{
    // `load` mirrors the model's `loaded` flag, and an unknown flag counts as not loaded.
    std::vector<std::pair<std::optional<bool>, bool>> cases{{std::nullopt, false}, {false, false}, {true, true}};
    for (auto [loaded, load] : cases) {
        SCOPED_TRACE(loaded.has_value() ? int(*loaded) : -1);
        MenuModel model{.id = "local:qwen", .loaded = loaded};
        EXPECT_EQ(configureModelValue(model, 16384),
            (json{{"model", "local:qwen"}, {"contextSize", 16384}, {"load", load}}));
    }
    // Comparing the dump pins the exact keys and values; nlohmann's default object keeps keys in
    // sorted order, so the text is stable.
    EXPECT_EQ(configureModelValue(MenuModel{.id = "x"}, 16384).dump(),
        R"({"contextSize":16384,"load":false,"model":"x"})");
    // The model name goes into the title unchanged, middle dot included.
    EXPECT_EQ(deleteConfirmationTitle(MenuModel{.name = "Qwen 3 · 4B"}), "Delete Qwen 3 · 4B?");
}

TEST(ModelDetailsDecisions, ButtonsRestWhileAModelActionOrTheRuntimeIsBusy)
{
    struct Case {
        bool actionBusy;
        bool runtimeBusy;
        bool enabled;
    };
    // Buttons are enabled only when neither a model action nor the runtime is busy.
    std::vector<Case> cases{{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.actionBusy) + std::to_string(c.runtimeBusy));
        MenuFixture menu;
        menu.state->modelActionBusy.set(c.actionBusy);
        // Runtime busyness arrives through a config update, while action busyness is set on the
        // state directly.
        menu.state->update({{"menuRuntimeBusy", c.runtimeBusy}}, {});
        EXPECT_EQ(modelActionsEnabled(*menu.state), c.enabled);
    }
}

} // namespace
} // namespace mirel::notch
