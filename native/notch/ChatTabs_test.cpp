/*
 * Checks `ChatTabs` directly: where the selection moves when tabs close, which replies end a wait,
 * how `adopt` brings back tabs the widget never had, and what `reset` renews. Most cases start
 * from `threeTabs`, which copies the same fixture into each case. Several cases chain `adopt` and
 * then `reply`, the order a reply with an unseen prompt goes through in the widget.
 */
#include <functional>

#include <gtest/gtest.h>

#include "native/notch/ChatTabs.h"

namespace mirel::notch {
namespace {

// Tabs A and C share agent "x" and B has "y", so `reset("x")` must renew two tabs and leave one.
ChatTabs threeTabs()
{
    ChatTabs tabs;
    tabs.items = {ChatTab("A", "x"), ChatTab("B", "y"), ChatTab("C", "x")};
    tabs.selected = "A";
    return tabs;
}

TEST(ChatTabs, ClosingMovesTheSelectionToTheNeighbour)
{
    struct Case {
        std::string selected;
        std::string closed;
        std::vector<std::string> left;
        std::string selectedAfter;
    };
    // Each case closes one id and checks the remaining order and the new selection. The "nobody"
    // case closes an id that no tab has, so nothing changes.
    const std::vector<Case> cases = {
        {"B", "B", {"A", "C"}, "C"}, // the next tab takes over
        {"C", "C", {"A", "B"}, "B"}, // the last: the one before it
        {"C", "A", {"B", "C"}, "C"}, // another tab: the selection stays
        {"B", "nobody", {"A", "B", "C"}, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected + " closing " + c.closed);
        auto tabs = threeTabs();
        tabs.selected = c.selected;
        tabs.close(c.closed);
        std::vector<std::string> ids;
        for (const auto& tab : tabs.items)
            ids.push_back(tab.id);
        EXPECT_EQ(ids, c.left);
        EXPECT_EQ(tabs.selected, c.selectedAfter);
    }
}

TEST(ChatTabs, ClosingTheOnlyTabLeavesAFreshSelectedOne)
{
    ChatTabs tabs;
    std::string first = tabs.selected;
    tabs.current().agentId = "x";
    tabs.close(first);
    ASSERT_EQ(tabs.items.size(), 1u);
    EXPECT_NE(tabs.items[0].id, first);
    // 36 is the length of the UUID text the fresh tab gets as its id.
    EXPECT_EQ(tabs.items[0].id.size(), 36u);
    EXPECT_FALSE(tabs.items[0].agentId);
    EXPECT_EQ(tabs.selected, tabs.items[0].id);
}

TEST(ChatTabs, ReplyEndsOnlyTheWaitOfItsTabAndPrompt)
{
    auto tabs = threeTabs();
    auto& b = *tabs.find("B");
    b.pending = true;
    b.request = "P1";
    b.sentFiles = {"/tmp/a.png"};

    // The first call has the right prompt but the wrong tab; the second has the right tab but an
    // older prompt. Neither may touch B.
    tabs.reply("P1", "A", "wrong tab", {}, false);
    tabs.reply("P0", "B", "older prompt", {}, false);
    EXPECT_TRUE(tabs.find("B")->pending);
    EXPECT_EQ(tabs.find("B")->response, "");

    // Not failed, so `files` stays empty even though `sentFiles` holds an attachment.
    tabs.reply("P1", "B", "first", {{"m1", "image", "/tmp/m.png"}}, false);
    EXPECT_FALSE(tabs.find("B")->pending);
    EXPECT_EQ(tabs.find("B")->request, "P1");
    EXPECT_TRUE(tabs.find("B")->files.empty());
    // A second reply for the same prompt overwrites again.
    tabs.reply("P1", "B", "second", {}, false);
    EXPECT_EQ(tabs.find("B")->response, "second");
    EXPECT_TRUE(tabs.find("B")->media.empty());
}

TEST(ChatTabs, ALostTabComesBackInPlaceOfAnUntouchedOneElseAfterTheOthers)
{
    struct Case {
        const char* name;
        std::string draft; // of the selected tab "A"
        std::vector<std::string> order;
        std::string selected;
    };
    // A tab with no draft equals a fresh tab, so L takes its place at index 0 along with the
    // selection. A draft makes A touched, so L is appended and A stays selected.
    const Case cases[] = {
        {"untouched", "", {"L", "B", "C"}, "L"},
        {"being written in", "half a question", {"A", "B", "C", "L"}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tabs = threeTabs();
        tabs.find("A")->draft = c.draft;
        // No prompt is kept, so L gets the selected tab A's agent "x".
        tabs.adopt("P9", "L", std::nullopt);
        tabs.reply("P9", "L", "The answer.", {{"m1", "image", "/tmp/m.png"}}, false);
        std::vector<std::string> order;
        for (const auto& tab : tabs.items)
            order.push_back(tab.id);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(tabs.selected, c.selected);
        const ChatTab* lost = tabs.find("L");
        ASSERT_TRUE(lost);
        EXPECT_EQ(lost->agentId, "x"); // the selected tab's agent
        EXPECT_EQ(lost->request, "P9");
        EXPECT_EQ(lost->response, "The answer.");
        EXPECT_EQ(lost->media.size(), 1u);
        EXPECT_FALSE(lost->pending);
    }
}

// With the prompt the desktop kept, the tab shows the exchange as the
// widget that sent it would have: the question, its agent and its
// attachments (given back by a failed reply), then the reply. A tab that
// came back this way shows a later exchange of its own conversation in
// place of the earlier; one that waits for a prompt of this widget's keeps
// waiting for it.
TEST(ChatTabs, AReplyWithItsPromptShowsTheWholeExchange)
{
    const SentPrompt asked{"What is in these?", {"/tmp/a.txt", "/tmp/b.png"}, "y"};
    struct Case {
        const char* name;
        std::function<void(ChatTabs&)> before;
        bool failed;
        std::string message; // the tab's sentMessage after the reply
        std::string response;
        std::optional<std::string> agent;
        std::vector<std::filesystem::path> files; // to send again
        bool pending;
    };
    // Traced cases. First, `asked`'s agent "y" overrides A's "x". Second, a failure copies
    // `sentFiles` into empty `files`. Third, L already exists and is not pending, so the new adopt
    // clears the earlier response and media. Fourth, L is pending for "P-own", so adopt returns
    // early and the P9 reply matches no request.
    const Case cases[] = {
        {"a tab this widget never had", [](ChatTabs&) {}, false, asked.text, "Notes.", "y", {}, false},
        {"failed: the attachments come back", [](ChatTabs&) {}, true, asked.text, "Notes.", "y", asked.files, false},
        {"a tab brought back for an earlier reply",
            [](ChatTabs& tabs) {
                // A is untouched here, so this L replaces A before the case's own adopt runs.
                tabs.adopt("P1", "L", SentPrompt{"First?", {}, "x"});
                tabs.reply("P1", "L", "First.", {{"m1", "image", "/tmp/m.png"}}, false);
            },
            false, asked.text, "Notes.", "y", {}, false},
        {"a tab waiting for its own prompt",
            [](ChatTabs& tabs) {
                tabs.items.emplace_back("L", "x");
                auto& tab = tabs.items.back();
                tab.pending = true;
                tab.request = "P-own";
                tab.sentMessage = "Mine?";
            },
            false, "Mine?", "", "x", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tabs = threeTabs();
        c.before(tabs);
        tabs.adopt("P9", "L", asked);
        tabs.reply("P9", "L", "Notes.", {}, c.failed);
        const ChatTab* tab = tabs.find("L");
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->sentMessage, c.message);
        EXPECT_EQ(tab->response, c.response);
        EXPECT_EQ(tab->agentId, c.agent);
        EXPECT_EQ(tab->files, c.files);
        EXPECT_EQ(tab->pending, c.pending);
        if (!c.pending) {
            EXPECT_EQ(tab->request, "P9");
            EXPECT_EQ(tab->sentFiles, asked.files);
            EXPECT_TRUE(tab->media.empty());
        }
    }
}

TEST(ChatTabs, FailedReplyGivesBackTheSentFilesUnlessNewOnesWereAttached)
{
    // Whether files attached during the wait survive a failed reply, or are replaced by the sent
    // ones.
    for (bool attachedMeanwhile : {false, true}) {
        SCOPED_TRACE(attachedMeanwhile);
        ChatTabs tabs;
        auto& tab = tabs.current();
        tab.pending = true;
        tab.request = "P";
        tab.sentFiles = {"/tmp/sent.txt"};
        if (attachedMeanwhile)
            tab.files = {"/tmp/new.txt"};
        tabs.reply("P", tab.id, "It failed.", {}, true);
        EXPECT_EQ(tabs.current().files,
            attachedMeanwhile ? std::vector<std::filesystem::path>{"/tmp/new.txt"}
                              : std::vector<std::filesystem::path>{"/tmp/sent.txt"});
        EXPECT_EQ(tabs.current().response, "It failed.");
    }
}

TEST(ChatTabs, ResetRenewsTheAgentsTabsUnderTheirIds)
{
    auto tabs = threeTabs();
    tabs.selected = "C";
    tabs.find("A")->draft = "draft";
    tabs.find("C")->response = "reply";
    tabs.find("C")->files = {"/tmp/f"};
    tabs.find("B")->draft = "kept";
    auto before = tabs;
    // No tab has agent "nobody", so the defaulted `==` must find the whole list unchanged.
    tabs.reset("nobody");
    EXPECT_EQ(tabs, before);

    // A and C share agent "x" and are renewed; B has "y" and keeps its draft. Ids, order and
    // selection are unchanged.
    tabs.reset("x");
    EXPECT_EQ(tabs.find("A")->draft, "");
    EXPECT_EQ(tabs.find("C")->response, "");
    EXPECT_TRUE(tabs.find("C")->files.empty());
    EXPECT_EQ(tabs.find("C")->agentId, "x");
    EXPECT_EQ(tabs.find("B")->draft, "kept");
    EXPECT_EQ(tabs.selected, "C");
    EXPECT_EQ(tabs.items[2].id, "C");
}

TEST(ChatTabs, AnUnknownSelectionMakesTheFirstTabCurrent)
{
    auto tabs = threeTabs();
    tabs.selected = "gone";
    // "gone" names no tab, so `index()` falls back to the first.
    EXPECT_EQ(tabs.index(), 0u);
    EXPECT_EQ(tabs.current().id, "A");
    // `add` selects the new tab, so `current()` now follows the valid selection to it.
    tabs.add("z");
    EXPECT_EQ(tabs.current().agentId, "z");
    EXPECT_EQ(tabs.items.size(), 4u);
}

} // namespace
} // namespace mirel::notch
