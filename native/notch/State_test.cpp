/*
 * Tests the State model through ModelHarness, which configures agents, sends drafts, feeds inbound
 * messages and collects emitted messages. The cases cover the send guards and prompt contents,
 * file drops, tab closing and conversation end, review decisions, the screen-context rules and the
 * geometry formulas, checking both the emitted JSON and the resulting tab state.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "native/notch/Sentences.h"
#include "native/notch/testing/ModelHarness.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::ModelHarness;
using nlohmann::json;

// Prompt ids and tab ids must be uppercase hexadecimal in the 8-4-4-4-12 form.
bool isUpperUuid(const std::string& text)
{
    static const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    return std::regex_match(text, form);
}

TEST(State, ANewStateHasOneFreshTabAndSendsNothingWithoutAnAgent)
{
    ModelHarness h;
    const auto& chats = h.state().chats();
    ASSERT_EQ(chats.items.size(), 1u);
    EXPECT_TRUE(isUpperUuid(chats.selected));
    EXPECT_FALSE(chats.current().agentId);
    EXPECT_EQ(h.state().selectedAgent(), nullptr);
    // With no agent selected, send refuses but the draft survives for later.
    EXPECT_FALSE(h.sendDraft("hello"));
    EXPECT_EQ(h.state().draft(), "hello");
}

TEST(State, SendWritesThePromptOfTheTrimmedDraft)
{
    ModelHarness h;
    h.configure();
    auto prompt = h.sendDraft("  hi\n");
    ASSERT_TRUE(prompt);
    const auto& tab = h.state().chats().current();
    // Exactly seven keys are expected: type, id, text, tabId, agentId, attachments and computer.
    EXPECT_EQ(prompt->size(), 7u);
    EXPECT_EQ((*prompt)["type"], "prompt");
    EXPECT_EQ((*prompt)["text"], "hi");
    EXPECT_EQ((*prompt)["agentId"], "a1");
    EXPECT_EQ((*prompt)["tabId"], tab.id);
    EXPECT_EQ((*prompt)["attachments"], json::array());
    EXPECT_EQ((*prompt)["computer"], false);
    ASSERT_TRUE((*prompt)["id"].is_string());
    EXPECT_TRUE(isUpperUuid((*prompt)["id"]));
    EXPECT_EQ(tab.request, (*prompt)["id"].get<std::string>());
    EXPECT_TRUE(tab.pending);
    EXPECT_EQ(tab.draft, "");
    EXPECT_EQ(tab.sentMessage, "hi");
}

TEST(State, OnePromptAtATimeAndBlankDraftsStay)
{
    ModelHarness h;
    h.configure();
    // A whitespace-only draft trims to empty, so it is neither sent nor cleared.
    EXPECT_FALSE(h.sendDraft(" \n\t "));
    EXPECT_EQ(h.state().draft(), " \n\t ");

    auto first = h.sendDraft("one");
    ASSERT_TRUE(first);
    h.state().editChats([](ChatTabs& chats) { chats.add(std::string("a1")); });
    // The first tab's prompt is still pending, which blocks the new tab as well.
    EXPECT_FALSE(h.sendDraft("two"));
    EXPECT_EQ(h.state().draft(), "two");

    h.receive({{"type", "reply"}, {"id", (*first)["id"]}, {"tabId", (*first)["tabId"]}, {"text", "done"}});
    EXPECT_FALSE(h.state().anyPending());
    EXPECT_EQ(h.state().chats().find((*first)["tabId"])->response, "done");
    // Once the reply clears pending, the held draft goes out as a single prompt.
    h.state().send();
    EXPECT_EQ(h.take("prompt").size(), 1u);
}

TEST(State, AFailedReplyGivesTheSentFilesBack)
{
    mirel::testing::TempDir dir;
    std::ofstream(dir / "notes.txt") << "x";
    ModelHarness h;
    h.configure();
    ASSERT_TRUE(h.state().acceptFiles({"file://" + (dir / "notes.txt").string()}));
    auto prompt = h.sendDraft("read this");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["attachments"], json::array({(dir / "notes.txt").string()}));
    EXPECT_TRUE(h.state().files().empty());

    // A failed reply moves the sent files back into the tab's attachments.
    h.receive({{"type", "reply"}, {"id", (*prompt)["id"]}, {"tabId", (*prompt)["tabId"]},
        {"text", "Another tab is still responding. Please try again when it finishes."}, {"failed", true}});
    EXPECT_FALSE(h.state().anyPending());
    EXPECT_EQ(h.state().files(), std::vector<std::filesystem::path>{dir / "notes.txt"});
}

TEST(State, AcceptFiles)
{
    mirel::testing::TempDir dir;
    std::ofstream(dir / "a.txt") << "a";
    std::filesystem::create_directory(dir / "folder");
    std::string a = "file://" + (dir / "a.txt").string();
    ModelHarness h;

    // The duplicate URL and the "/./" form normalise to the same path, leaving one file.
    EXPECT_TRUE(h.state().acceptFiles({a, a, "file://" + (dir / "." / "a.txt").string()}));
    // Directories are accepted, and the repeated file is not added again.
    EXPECT_TRUE(h.state().acceptFiles({a, "file://" + (dir / "folder").string()}));
    EXPECT_EQ(h.state().files(), (std::vector<std::filesystem::path>{dir / "a.txt", dir / "folder"}));

    // Neither URL yields an existing path, so the notice is set and the two attachments stay.
    EXPECT_FALSE(h.state().acceptFiles({"file://" + (dir / "gone.txt").string(), "https://example.com/x"}));
    EXPECT_EQ(h.state().fileNotice.get(), sentences::kFilesNoLongerAvailable);
    EXPECT_EQ(h.state().files().size(), 2u);

    h.state().review.set(ActionReview{.id = "R"});
    h.state().fileNotice.set("kept");
    // While a review is shown, drops are refused before the notice is touched.
    EXPECT_FALSE(h.state().acceptFiles({a}));
    EXPECT_EQ(h.state().fileNotice.get(), "kept");
}

TEST(State, CloseTabOfAnUnknownIdStillTellsTheDesktop)
{
    ModelHarness h;
    auto before = h.state().chats();
    h.state().closeTab("NOT-A-TAB");
    // Comparing the whole tab collection shows the unknown id changed nothing.
    EXPECT_EQ(h.state().chats(), before);
    auto closes = h.take("close-tab");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0], json({{"type", "close-tab"}, {"tabId", "NOT-A-TAB"}}));
}

TEST(State, ClosingATabWithARunningComputerTaskCancelsIt)
{
    ModelHarness h;
    h.configure();
    h.state().editChats([](ChatTabs& chats) { chats.current().computerMode = true; });
    auto prompt = h.sendDraft("click it");
    ASSERT_TRUE(prompt);
    EXPECT_EQ((*prompt)["computer"], true);
    h.state().closeTab((*prompt)["tabId"]);
    // Two messages in this order: the computer-cancel for the running request, then close-tab.
    EXPECT_EQ(h.answers().size(), 2u);
    EXPECT_EQ(h.answers()[0], json({{"type", "computer-cancel"}, {"requestId", (*prompt)["id"]}}));
    EXPECT_EQ(h.answers()[1]["type"], "close-tab");
}

TEST(State, EndConversationClosesEveryTabInOrderAndKeepsTheAgent)
{
    ModelHarness h;
    h.configure();
    h.state().editChats([](ChatTabs& chats) {
        chats.add(std::string("a1"));
        chats.add(std::string("a1"));
        chats.selected = chats.items[1].id;
    });
    std::vector<std::string> ids;
    for (const auto& tab : h.state().chats().items)
        ids.push_back(tab.id);
    h.state().fileNotice.set("notice");
    h.state().endConversation();

    auto closes = h.take("close-tab");
    // One close-tab per tab, in list order, regardless of which tab was selected.
    ASSERT_EQ(closes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(closes[i]["tabId"], ids[i]);
    const auto& chats = h.state().chats();
    ASSERT_EQ(chats.items.size(), 1u);
    EXPECT_EQ(chats.current().agentId, "a1");
    // The fresh tab gets a new id, not one of the closed ones.
    EXPECT_EQ(std::find(ids.begin(), ids.end(), chats.selected), ids.end());
    EXPECT_EQ(h.state().fileNotice.get(), "");
}

TEST(State, ReviewDecisions)
{
    ModelHarness h;
    double now = std::chrono::duration<double>(h.clock.wallNow().time_since_epoch()).count();
    h.state().review.set(ActionReview{.id = "R1", .expires = now - 1});
    // An already expired change cannot be approved: nothing is sent and no wait starts.
    h.state().decideReview(true);
    EXPECT_TRUE(h.sent.empty());
    EXPECT_FALSE(h.state().reviewWaiting);

    h.state().decideReview(false);
    // The second decline is suppressed because the first set `reviewWaiting`.
    h.state().decideReview(false);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], json({{"type", "agent-review-decision"}, {"id", "R1"}, {"approve", false}}));
    EXPECT_TRUE(h.state().reviewWaiting);

    h.state().review.set(ActionReview{.id = "R2", .expires = now + 300});
    h.state().reviewWaiting.set(false);
    // Clearing the wait and giving an expiry 300 seconds ahead lets approval go out.
    h.state().decideReview(true);
    EXPECT_EQ(h.sent.back(), json({{"type", "agent-review-decision"}, {"id", "R2"}, {"approve", true}}));
}

TEST(State, ScreenContextNeedsCaptureAllowedAndGivesWayToComputerUse)
{
    ModelHarness h;
    auto config = ModelHarness::config();
    // With screen access off in the configuration, capture is not allowed.
    config["globalAccess"]["screenEnabled"] = false;
    h.configure(config);
    h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
    auto plain = h.sendDraft("no screenshot");
    ASSERT_TRUE(plain); // not allowed: sent at once without one
    // The prompt went out directly, so no capture was started.
    EXPECT_FALSE(h.state().capturingScreen);

    h.receive({{"type", "reply"}, {"id", (*plain)["id"]}, {"tabId", (*plain)["tabId"]}, {"text", "ok"}});
    h.configure();
    h.state().editChats([](ChatTabs& chats) {
        chats.current().screenContext = true;
        chats.current().computerMode = true;
    });
    auto computer = h.sendDraft("use the computer");
    ASSERT_TRUE(computer);
    // Computer mode overrides screen context and is flagged in the prompt.
    EXPECT_EQ((*computer)["computer"], true);
}

TEST(State, GeometryOfTheSurface)
{
    ModelHarness h;
    // Default collapsed width is 120 with no notch, and the inset is 8.
    EXPECT_EQ(h.state().collapsedWidth(), 120);
    EXPECT_EQ(h.state().topInset(), 8);
    h.state().computerRunning.set(true);
    // A running computer task widens the collapsed surface to 192.
    EXPECT_EQ(h.state().collapsedWidth(), 192);
    h.state().computerRunning.set(false);
    h.state().notchWidth.set(232);
    EXPECT_EQ(h.state().collapsedWidth(), 232);
    EXPECT_EQ(h.state().topInset(), 0);
    h.state().expanded.set(true);
    h.state().topHeight.set(2);
    // Expanded with topHeight 2: 2 + 8 = 10, raised to the minimum of 12.
    EXPECT_EQ(h.state().topInset(), 12);

    h.state().notchWidth.set(0);
    h.state().contentWidth.set(372);
    h.state().surfaceSize.set({120, 24});
    EXPECT_EQ(h.state().expansionProgress(), 0);
    h.state().surfaceSize.set({372, 200});
    EXPECT_EQ(h.state().expansionProgress(), 1);
    h.state().surfaceSize.set({246, 200});
    // Width 246 is halfway between 120 and 372, and smoothstep maps 0.5 to 0.5.
    EXPECT_DOUBLE_EQ(h.state().expansionProgress(), 0.5);
}

} // namespace
} // namespace mirel::notch
