// Agent drafts: the debounce, the checks before a save, one save at a
// time, recovery from failures, and the choices of the agent form.

#include <gtest/gtest.h>

#include "native/notch/testing/MenuTestFixture.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::MenuFixture;

json installed()
{
    return {{"menuModels",
                json::array({MenuFixture::model("chat-1", {"chat"}), MenuFixture::model("vision", {"image", "chat"}),
                    MenuFixture::model("local:kokoro", {"speech"}, {{"voices", {"af_heart", "bf_emma"}}}),
                    MenuFixture::model("local:pocket-tts", {"speech"}, {{"voices", {"af_a", "af_b"}}}),
                    MenuFixture::model("whisper", {"transcribe"})})},
        {"menuAgents", json::array({{{"id", "a1"}, {"name", "Mirel"}, {"model", "chat-1"}, {"custom", {1, 2}}}})}};
}

struct Drafts : MenuFixture {
    Drafts() { state->update(installed(), {{.id = "a1"}}); }
};

TEST(MenuDrafts, TypingIsSavedOnceAfterHalfASecondOfQuiet)
{
    Drafts menu;
    menu.state->editAgent("a1");
    EXPECT_EQ(menu.state->page.get(), MenuPage::agent("a1"));
    std::string name;
    for (char letter : std::string("Ada")) {
        name += letter;
        menu.state->changeAgent("name", name);
        menu.scheduler.advance(400ms);
    }
    EXPECT_TRUE(menu.actions("save-agent").empty());
    menu.scheduler.advance(100ms);
    auto saves = menu.actions("save-agent");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["value"], (json{{"id", "a1"}, {"name", "Ada"}, {"model", "chat-1"}, {"custom", {1, 2}}}));
    EXPECT_TRUE(menu.state->saving);
    menu.scheduler.advance(5s); // nothing more is due
    EXPECT_EQ(menu.actions("save-agent").size(), 1u);
    menu.answer("save-agent", json(nullptr));
    EXPECT_FALSE(menu.state->saving);
    EXPECT_TRUE(menu.state->drafts().empty());
}

TEST(MenuDrafts, ClosingTheMenuSavesAtOnceAndTheTimerDoesNotSaveTwice)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("instructions", "Be brief.");
    menu.scheduler.advance(200ms);
    menu.state->flushAgent(false); // the menu closes
    EXPECT_EQ(menu.actions("save-agent").size(), 1u);
    menu.scheduler.advance(1s);
    EXPECT_EQ(menu.actions("save-agent").size(), 1u);
}

TEST(MenuDrafts, IncompleteAgentsAreNotSaved)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("name", "   ");
    menu.scheduler.advance(1s);
    EXPECT_TRUE(menu.actions("save-agent").empty());
    EXPECT_EQ(menu.state->error.get(), ""); // silent flushes report nothing
    menu.state->flushAgent(true); // "Retry saving"
    EXPECT_EQ(menu.state->error.get(), "Enter a name to save this mirel.");
    menu.state->changeAgent("name", " \n\u2003Ada\t");
    menu.state->changeAgent("model", "");
    menu.state->flushAgent(true);
    EXPECT_EQ(menu.state->error.get(), "Choose installed Intelligence.");
    EXPECT_TRUE(menu.actions("save-agent").empty());
    menu.state->changeAgent("model", "chat-1");
    menu.state->flushAgent(true);
    ASSERT_EQ(menu.actions("save-agent").size(), 1u);
    EXPECT_EQ(menu.last("save-agent")["value"]["name"], " \n\u2003Ada\t"); // checked trimmed, sent as typed
}

TEST(MenuDrafts, ANewAgentStartsFromTheTemplate)
{
    Drafts menu;
    menu.state->editAgent("fresh");
    EXPECT_EQ(menu.state->draft.get(),
        (json{{"id", "fresh"}, {"name", ""}, {"description", ""}, {"color", "blue"},
            {"instructions", "You are Mirel a thoughtful personal assistant. Be clear, useful and concise."},
            {"model", "chat-1"}, {"skills", ""}, {"voiceVersion", 1}}));
    EXPECT_TRUE(menu.state->draft.get()["voiceVersion"].is_number_integer());
    MenuFixture bare; // no chat model installed
    bare.state->editAgent("fresh");
    EXPECT_EQ(bare.state->draft.get()["model"], "");
}

// The desktop's first agent is stored without a model: its chats use the
// model the desktop names in the widget's agent record (the first installed
// one). The form shows that model, and saving another change keeps it.
TEST(MenuDrafts, AnAgentStoredWithoutAModelShowsTheModelItsChatsUse)
{
    MenuFixture menu;
    json config = installed();
    config["menuAgents"] = json::array({{{"id", "everyday"}, {"name", "Mirel"}, {"model", ""}}});
    menu.state->update(config, {{.id = "everyday", .name = "Mirel", .model = "vision"}});
    menu.state->editAgent("everyday");
    EXPECT_EQ(menu.state->selectionLabel("model"), "Model vision");
    EXPECT_EQ(menu.state->draft.get()["model"], "vision");
    menu.scheduler.advance(1s);
    EXPECT_TRUE(menu.actions("save-agent").empty()) << "opening the form changes nothing";

    menu.state->changeAgent("transcribeModel", "whisper");
    menu.scheduler.advance(1s);
    auto saves = menu.actions("save-agent");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["value"]["model"], "vision");
    EXPECT_EQ(saves[0]["value"]["transcribeModel"], "whisper");

    // Stored without a model and with none in use: nothing to show.
    MenuFixture bare;
    bare.state->update(config, {{.id = "everyday", .name = "Mirel"}});
    bare.state->editAgent("everyday");
    EXPECT_EQ(bare.state->selectionLabel("model"), "None");
    EXPECT_EQ(bare.state->draft.get()["model"], "");
}

TEST(MenuDrafts, ReopeningAnAgentShowsItsUnsavedDraft)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("name", "");
    menu.state->editAgent("fresh"); // the flush cannot save a blank name
    EXPECT_EQ(menu.state->draft.get()["id"], "fresh");
    menu.state->error.set("x");
    menu.state->editAgent("a1");
    EXPECT_EQ(menu.state->draft.get()["name"], "");
    EXPECT_EQ(menu.state->error.get(), "");
    EXPECT_TRUE(menu.actions("save-agent").empty());
}

TEST(MenuDrafts, TwoAgentsAreSavedOneRequestAtATime)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("name", "First");
    menu.state->editAgent("fresh"); // hands "a1" over
    menu.state->changeAgent("name", "Second");
    menu.state->flushAgent(false);
    auto saves = menu.actions("save-agent");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["value"]["id"], "a1");
    menu.answer("save-agent", json(nullptr));
    saves = menu.actions("save-agent");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1]["value"]["id"], "fresh");
    EXPECT_EQ(saves[1]["value"]["name"], "Second");
}

TEST(MenuDrafts, AFailedSaveKeepsTheDraftAndTheNextFlushResendsIt)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("name", "Ada");
    menu.state->flushAgent(false);
    menu.answer("save-agent", std::nullopt, "Could not save.");
    EXPECT_EQ(menu.state->error.get(), "Could not save.");
    EXPECT_FALSE(menu.state->saving);
    ASSERT_TRUE(menu.state->drafts().contains("a1"));
    menu.state->flushAgent(true);
    ASSERT_EQ(menu.actions("save-agent").size(), 2u);
    EXPECT_EQ(menu.last("save-agent")["value"]["name"], "Ada");
    menu.answer("save-agent", json(nullptr));
    EXPECT_EQ(menu.state->error.get(), "");
    EXPECT_FALSE(menu.state->drafts().contains("a1"));
}

TEST(MenuDrafts, AnEditDuringItsSaveIsSentAfterIt)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("name", "Ada");
    menu.state->flushAgent(false);
    menu.state->changeAgent("name", "Ada L");
    menu.state->flushAgent(false); // pending while the first save runs
    EXPECT_EQ(menu.actions("save-agent").size(), 1u);
    menu.answer("save-agent", json(nullptr));
    EXPECT_TRUE(menu.state->drafts().contains("a1")); // the newer edit still waits
    ASSERT_EQ(menu.actions("save-agent").size(), 2u);
    EXPECT_EQ(menu.last("save-agent")["value"]["name"], "Ada L");
    menu.answer("save-agent", json(nullptr));
    EXPECT_FALSE(menu.state->drafts().contains("a1"));
}

TEST(MenuDrafts, ADraftWithoutIdIsNeverSent)
{
    Drafts menu;
    menu.state->draft.set(json{{"name", "Nobody"}, {"model", "chat-1"}});
    menu.state->changeAgent("name", "Still nobody");
    menu.scheduler.advance(1s);
    menu.state->flushAgent(true);
    EXPECT_EQ(menu.state->draft.get()["name"], "Still nobody");
    EXPECT_TRUE(menu.actions("save-agent").empty());
    EXPECT_TRUE(menu.state->drafts().empty());
}

TEST(MenuDrafts, SpeechModelAndLanguagePickTheVoice)
{
    Drafts menu;
    menu.state->editAgent("a1");
    menu.state->changeAgent("speechModel", "local:kokoro");
    EXPECT_EQ(menu.state->draft.get()["voice"], "af_heart");
    EXPECT_EQ(menu.state->draft.get()["speechLanguage"], "auto");
    EXPECT_EQ(menu.state->choices("voice"),
        (std::vector<MenuChoice>{{"af_heart", "af heart"}, {"bf_emma", "bf emma"}}));
    menu.state->changeAgent("speechLanguage", "b");
    EXPECT_EQ(menu.state->draft.get()["voice"], "bf_emma");
    EXPECT_EQ(menu.state->choices("voice"), (std::vector<MenuChoice>{{"bf_emma", "bf emma"}}));
    EXPECT_EQ(menu.state->selectionLabel("voice"), "bf emma");
    EXPECT_EQ(menu.state->choices("speechLanguage"),
        (std::vector<MenuChoice>{{"auto", "Automatic — match reply"}, {"a", "English (US)"}, {"b", "English (UK)"}}));
    menu.state->changeAgent("speechLanguage", "j");
    EXPECT_EQ(menu.state->draft.get()["voice"], "");

    // Only kokoro's voices are filtered by language.
    menu.state->changeAgent("speechModel", "local:pocket-tts");
    menu.state->changeAgent("speechLanguage", "b");
    EXPECT_EQ(menu.state->choices("voice").size(), 2u);
    EXPECT_EQ(menu.state->choices("speechLanguage"),
        (std::vector<MenuChoice>{{"auto", "Automatic — match reply"}, {"a", "English (US)"}}));

    menu.state->changeAgent("speechModel", "not-installed");
    EXPECT_EQ(menu.state->draft.get()["voice"], "");
    EXPECT_TRUE(menu.state->choices("speechLanguage").empty());
    EXPECT_TRUE(menu.state->choices("voice").empty());
    menu.state->changeAgent("voice", "kept");
    menu.state->changeAgent("speechLanguage", "a"); // the model is not found: the voice stays
    EXPECT_EQ(menu.state->draft.get()["voice"], "kept");
}

TEST(MenuDrafts, ModelChoicesAndLabels)
{
    Drafts menu;
    menu.state->editAgent("a1");
    EXPECT_EQ(menu.state->choices("model"),
        (std::vector<MenuChoice>{{"chat-1", "Model chat-1"}, {"vision", "Model vision"}}));
    EXPECT_EQ(menu.state->choices("transcribeModel"),
        (std::vector<MenuChoice>{{"", "None"}, {"whisper", "Model whisper"}}));
    EXPECT_EQ(menu.state->selectionLabel("transcribeModel"), "None");
    EXPECT_TRUE(menu.state->selectionAvailable("transcribeModel"));
    EXPECT_EQ(menu.state->choices("videoModel"), (std::vector<MenuChoice>{{"", "None"}}));
    EXPECT_FALSE(menu.state->selectionAvailable("videoModel"));
    EXPECT_EQ(menu.state->selectionLabel("model"), "Model chat-1");
    menu.state->changeAgent("model", "gone");
    EXPECT_EQ(menu.state->selectionLabel("model"), "None");
    EXPECT_EQ(menu.state->choices("imageModel"), (std::vector<MenuChoice>{{"", "None"}, {"vision", "Model vision"}}));
}

} // namespace
} // namespace mirel::notch
