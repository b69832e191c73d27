#include <gtest/gtest.h>

#include "native/notch/ChatTabs.h"

namespace mirel::notch {
namespace {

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

    tabs.reply("P1", "A", "wrong tab", {}, false);
    tabs.reply("P0", "B", "older prompt", {}, false);
    EXPECT_TRUE(tabs.find("B")->pending);
    EXPECT_EQ(tabs.find("B")->response, "");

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
    const Case cases[] = {
        {"untouched", "", {"L", "B", "C"}, "L"},
        {"being written in", "half a question", {"A", "B", "C", "L"}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tabs = threeTabs();
        tabs.find("A")->draft = c.draft;
        tabs.adopt("P9", "L", "The answer.", {{"m1", "image", "/tmp/m.png"}});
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

TEST(ChatTabs, FailedReplyGivesBackTheSentFilesUnlessNewOnesWereAttached)
{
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
    tabs.reset("nobody");
    EXPECT_EQ(tabs, before);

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
    EXPECT_EQ(tabs.index(), 0u);
    EXPECT_EQ(tabs.current().id, "A");
    tabs.add("z");
    EXPECT_EQ(tabs.current().agentId, "z");
    EXPECT_EQ(tabs.items.size(), 4u);
}

} // namespace
} // namespace mirel::notch
