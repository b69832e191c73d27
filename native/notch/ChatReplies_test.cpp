#include <gtest/gtest.h>

#include "native/notch/Sentences.h"
#include "native/notch/testing/ModelHarness.h"

// The chat's replies as the widget's model takes them from the desktop.

namespace mirel::notch {
namespace {

using testing::ModelHarness;
using nlohmann::json;

// A tab's context usage: negative counts are none, and what is not a whole
// number is ignored.
TEST(ChatReplies, ContextUsageIsClamped)
{
    ModelHarness h;
    h.configure();
    std::string tab = h.state().chats().selected;
    h.receive({{"type", "context-usage"}, {"tabId", tab}, {"tokens", -5}, {"model", "m"}});
    EXPECT_EQ(h.state().chats().current().contextTokens, 0);
    EXPECT_EQ(h.state().chats().current().contextModel, "m");
    h.receive({{"type", "context-usage"}, {"tabId", tab}, {"tokens", "900"}});
    h.receive({{"type", "context-usage"}, {"tabId", tab}, {"tokens", 1.5}});
    EXPECT_EQ(h.state().chats().current().contextTokens, 0);
    h.receive({{"type", "context-usage"}, {"tabId", tab}, {"tokens", 900}});
    EXPECT_EQ(h.state().chats().current().contextTokens, 900);
    EXPECT_FALSE(h.state().chats().current().contextModel);
}

TEST(ChatReplies, ProgressMediaAndRepliesReachOnlyTheirPrompt)
{
    ModelHarness h;
    h.configure();
    auto prompt = h.sendDraft("draw");
    ASSERT_TRUE(prompt);
    json id = (*prompt)["id"];
    json tabId = (*prompt)["tabId"];
    h.receive({{"type", "progress"}, {"id", id}, {"tabId", tabId}});
    EXPECT_EQ(h.state().chats().current().response, sentences::kGenerating);
    h.receive({{"type", "media"}, {"id", id}, {"tabId", tabId},
        {"media", json::array({{{"id", "1"}, {"kind", "image"}, {"path", "/tmp/a.png"}}, {{"id", "2"}}})}});
    EXPECT_TRUE(h.state().chats().current().media.empty());
    h.receive({{"type", "reply"}, {"id", id}, {"tabId", tabId}, {"text", "Here."},
        {"media", json::array({{{"id", "1"}, {"kind", "image"}, {"path", "/tmp/a.png"}},
                      {{"id", "2"}, {"kind", "audio"}, {"path", "/tmp/a.wav"}}})}});
    const auto& tab = h.state().chats().current();
    EXPECT_FALSE(tab.pending);
    EXPECT_EQ(tab.response, "Here.");
    ASSERT_EQ(tab.media.size(), 1u);
    h.receive({{"type", "progress"}, {"id", id}, {"tabId", tabId}, {"text", "late"}});
    EXPECT_EQ(h.state().chats().current().response, "Here.");
}

// A widget that ended while a prompt was answered took its tab along; the
// widget started after it shows the reply in that tab. A tab this widget
// closed stays closed, and a reply for an older prompt of a known tab is
// still dropped.
TEST(ChatReplies, AReplyForATabLostWithAnEndedWidgetShowsItButNotForAClosedTab)
{
    ModelHarness h;
    h.configure();
    h.receive({{"type", "reply"}, {"id", "P1"}, {"tabId", "lost-tab"}, {"text", "Kept for you."}, {"failed", false},
        {"media", json::array()}});
    const auto& tabs = h.state().chats();
    ASSERT_EQ(tabs.items.size(), 1u);
    EXPECT_EQ(tabs.selected, "lost-tab");
    EXPECT_EQ(tabs.current().response, "Kept for you.");
    EXPECT_TRUE(tabs.current().agentId.has_value());

    h.receive({{"type", "reply"}, {"id", "P0"}, {"tabId", "lost-tab"}, {"text", "older"}});
    EXPECT_EQ(h.state().chats().current().response, "Kept for you.");

    h.state().closeTab("lost-tab");
    (void)h.take("close-tab");
    h.receive({{"type", "reply"}, {"id", "P1"}, {"tabId", "lost-tab"}, {"text", "late"}});
    EXPECT_FALSE(h.state().chats().find("lost-tab"));
    EXPECT_EQ(h.state().chats().items.size(), 1u);
}

// The desktop sends a prompt along with its reply to a widget that never
// saw it: the tab shows the question above the answer, talks to the
// prompt's agent when this widget knows it, and the next prompt of the tab
// goes on with that conversation. A "prompt" that is not one is ignored,
// and a tab this widget closed stays closed.
TEST(ChatReplies, AReplyWithItsPromptBringsTheWholeExchangeBack)
{
    struct Case {
        const char* name;
        json prompt;
        bool closedHere;
        std::optional<std::string> message; // none: no tab
        std::vector<std::filesystem::path> sentFiles;
        std::string agent;
    };
    const Case cases[] = {
        {"the prompt of the second agent",
            {{"text", "Sum these"}, {"attachments", {"/tmp/a.csv", 7, "/tmp/b.csv"}}, {"agentId", "a2"}}, false,
            "Sum these", {"/tmp/a.csv", "/tmp/b.csv"}, "a2"},
        {"of an agent no longer configured", {{"text", "Sum these"}, {"agentId", "gone"}}, false, "Sum these", {},
            "a1"},
        {"not a prompt", {{"text", 3}, {"attachments", {"/tmp/a.csv"}}}, false, "", {}, "a1"},
        {"a tab closed here", {{"text", "Sum these"}, {"agentId", "a2"}}, true, std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        h.configure(ModelHarness::config(
            json::array({{{"id", "a1"}, {"name", "Mirel"}}, {{"id", "a2"}, {"name", "Second"}}})));
        std::string tabId = "lost-tab";
        if (c.closedHere) {
            tabId = h.state().chats().selected;
            h.state().closeTab(tabId);
        }
        h.receive({{"type", "reply"}, {"id", "P1"}, {"tabId", tabId}, {"text", "Twelve."}, {"failed", false},
            {"media", json::array()}, {"prompt", c.prompt}});
        const ChatTab* tab = h.state().chats().find(tabId);
        ASSERT_EQ(tab != nullptr, c.message.has_value());
        if (!tab)
            continue;
        EXPECT_EQ(h.state().chats().selected, tabId);
        EXPECT_EQ(tab->sentMessage, *c.message);
        EXPECT_EQ(tab->sentFiles, c.sentFiles);
        EXPECT_EQ(tab->response, "Twelve.");
        EXPECT_FALSE(tab->pending);
        auto next = h.sendDraft("And these?");
        ASSERT_TRUE(next);
        EXPECT_EQ((*next)["tabId"], tabId);
        EXPECT_EQ((*next)["agentId"], c.agent);
    }
}

// A widget started after one that ended: the desktop's "restore" brings
// back the tab of the prompt still answered, waiting with its question, and
// opens the widget when the one before was open; its reply then ends the
// wait. The widget tells the desktop each time it opens or closes, once.
TEST(ChatReplies, ARestoreBringsTheWaitingTabBackAndOpensAsTheWidgetBeforeWas)
{
    ModelHarness h;
    h.configure(ModelHarness::config(json::array({{{"id", "a1"}, {"name", "Mirel"}}, {{"id", "a2"}, {"name", "Second"}}})));
    h.receive({{"type", "restore"}, {"open", false},
        {"waiting", json::array({{{"id", "P1"}, {"tabId", "T1"}, {"prompt", {{"text", "bravo"}, {"agentId", "a2"}}}},
                        {{"id", 7}, {"tabId", "T7"}}, "not an entry"})}});
    const ChatTab& tab = h.state().chats().current();
    EXPECT_EQ(h.state().chats().items.size(), 1u);
    EXPECT_EQ(tab.id, "T1");
    EXPECT_TRUE(tab.pending);
    EXPECT_EQ(tab.sentMessage, "bravo");
    EXPECT_EQ(tab.agentId, "a2");
    EXPECT_FALSE(h.state().expanded);
    EXPECT_TRUE(h.take("widget-visibility").empty());

    h.receive({{"type", "restore"}, {"open", true}, {"waiting", json::array()}});
    EXPECT_TRUE(h.state().expanded);
    EXPECT_TRUE(h.panel.visible);
    h.controller->open(true);
    EXPECT_EQ(h.take("widget-visibility"), (std::vector<json>{{{"type", "widget-visibility"}, {"open", true}}}));

    // Sent along with its prompt, as to any widget that never saw it.
    h.receive({{"type", "reply"}, {"id", "P1"}, {"tabId", "T1"}, {"text", "Second."}, {"failed", false},
        {"media", json::array()}, {"prompt", {{"text", "bravo"}, {"agentId", "a2"}}}});
    EXPECT_FALSE(h.state().chats().current().pending);
    EXPECT_EQ(h.state().chats().current().response, "Second.");

    h.controller->close(false, true);
    EXPECT_EQ(h.take("widget-visibility"), (std::vector<json>{{{"type", "widget-visibility"}, {"open", false}}}));
    // A tab this widget closed is not brought back.
    h.receive({{"type", "restore"}, {"open", false},
        {"waiting", json::array({{{"id", "P1"}, {"tabId", "T1"}, {"prompt", {{"text", "bravo"}}}}})}});
    EXPECT_FALSE(h.state().chats().find("T1"));
}

} // namespace
} // namespace mirel::notch
