// mirel-notch and the desktop's global shortcuts portal, a fake one on a
// private session bus: the widget offers its one shortcut with the session
// and binds it once where the session did not bind it already (KDE's portal
// binds at creation and opens its System Settings on a BindShortcuts), the
// shortcut's activation opens it as the double tap does, and a bus without
// the portal changes nothing and says nothing. A refused session is named in
// the log and asked for again, a few times, each after a longer pause, and
// once more when the portal starts again; a widget that ends closes its
// session.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "native/notch/Sentences.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/private_bus.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::startPrivateBus;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;


class NotchWithAShortcutPortal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(mirel::testing::kBusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed";
        server_ = mirel::testing::XvfbServer::start({{1280, 800}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(server_->display());
        ASSERT_TRUE(desk_->ok());
        ASSERT_TRUE(startPrivateBus(directory_.path(), bus_, address_)) << "the private bus did not start";
    }

    std::optional<json> portalCall(std::chrono::milliseconds limit = 60s)
    {
        auto line = portal_->readLine(limit);
        if (!line)
            return std::nullopt;
        return json::parse(*line, nullptr, false);
    }
    void startPortal(bool bindsAtCreation = false, int refusals = 0)
    {
        std::vector<std::string> arguments;
        if (bindsAtCreation)
            arguments.push_back("--binds-at-creation");
        if (refusals > 0)
            arguments.insert(arguments.end(), {"--refuse", std::to_string(refusals)});
        portal_.reset();
        portal_.emplace(ChildHarness::Options{.executable = mirel::testing::buildDirectory() / "fakes/fake-portal",
            .arguments = arguments,
            .environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}}});
        auto ready = portalCall();
        ASSERT_TRUE(ready && (*ready)["call"] == "ready") << "the fake portal did not start";
    }
    testing::NotchOnX11 startNotch()
    {
        return testing::NotchOnX11(server_->display(), {{"DBUS_SESSION_BUS_ADDRESS", address_}}, true);
    }

    mirel::testing::TempDir directory_;
    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::optional<X11Desk> desk_;
    std::optional<ChildHarness> bus_;
    std::string address_;
    std::optional<ChildHarness> portal_;
};

const json kShortcuts = json::parse(R"([{"id":"open-chat","properties":{"description":"Open Mirel chat",
    "preferred_trigger":"CTRL+ALT+space"}}])");

TEST_F(NotchWithAShortcutPortal, BindsItsShortcutOnceAndOpensOnItsActivation)
{
    startPortal();
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    auto created = portalCall();
    ASSERT_TRUE(created);
    ASSERT_EQ((*created)["call"], "CreateSession") << created->dump();
    EXPECT_TRUE((*created)["options"].contains("handle_token")) << created->dump();
    EXPECT_TRUE((*created)["options"].contains("session_handle_token")) << created->dump();
    EXPECT_EQ((*created)["shortcuts"], kShortcuts) << created->dump();

    // This portal's session came without it: bound now.
    auto bound = portalCall();
    ASSERT_TRUE(bound);
    ASSERT_EQ((*bound)["call"], "BindShortcuts") << bound->dump();
    EXPECT_EQ((*bound)["knownSession"], true) << bound->dump();
    EXPECT_EQ((*bound)["shortcuts"], kShortcuts);
    EXPECT_EQ((*bound)["parentWindow"], "");
    EXPECT_TRUE((*bound)["options"].contains("handle_token")) << bound->dump();

    // Another shortcut of the session is not ours.
    ASSERT_TRUE(portal_->writeLine("activate something-else"));
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(desk_->panelHasFocus()) << "another shortcut opened the widget";

    ASSERT_TRUE(portal_->writeLine("activate open-chat"));
    EXPECT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the shortcut did not open the widget";
    desk_->typeText("hi");
    desk_->type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt) << "the opened widget did not take the typing";
    EXPECT_EQ((*prompt)["text"], "hi");

    EXPECT_TRUE(portal_->noMoreLines(1s)) << "the shortcut was bound again";
}

TEST_F(NotchWithAShortcutPortal, ASessionThatBoundTheShortcutAtCreationIsNotAskedAgain)
{
    startPortal(true);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    auto created = portalCall();
    ASSERT_TRUE(created);
    ASSERT_EQ((*created)["call"], "CreateSession") << created->dump();
    EXPECT_EQ((*created)["shortcuts"], kShortcuts) << created->dump();
    // A BindShortcuts here would open the desktop's settings at every start.
    EXPECT_TRUE(portal_->noMoreLines(2s)) << "the shortcut was bound again";

    ASSERT_TRUE(portal_->writeLine("activate open-chat"));
    EXPECT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the shortcut did not open the widget";
    desk_->typeText("kde");
    desk_->type(XK_Return);
    auto prompt = notch.next("prompt");
    ASSERT_TRUE(prompt) << "the opened widget did not take the typing";
    EXPECT_EQ((*prompt)["text"], "kde");
}

// The log's sentence for a refusal asked again after `seconds`, or (0) for
// the last one.
std::string refusalSentence(int seconds)
{
    std::string said = std::string(sentences::kShortcutRefusedStart) + "2";
    if (seconds == 0)
        return said + sentences::kShortcutRefusedLast + "\n";
    return said + sentences::kShortcutRefusedAgainIn + std::to_string(seconds) + sentences::kShortcutRefusedSeconds
        + "\n";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_F(NotchWithAShortcutPortal, ARefusedSessionIsNamedInTheLogAndAskedForAgain)
{
    startPortal(true, 2);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();

    std::set<std::string> tokens;
    for (const bool refused : {true, true, false}) {
        auto created = portalCall();
        ASSERT_TRUE(created) << "the session was not asked for again:\n" << notch.child().standardError();
        ASSERT_EQ((*created)["call"], "CreateSession") << created->dump();
        EXPECT_EQ(created->value("refused", false), refused) << created->dump();
        EXPECT_EQ((*created)["shortcuts"], kShortcuts) << created->dump();
        // The session keeps its name, under which the desktop keeps the
        // user's trigger; each question is a request of its own.
        EXPECT_EQ((*created)["options"]["session_handle_token"], "mirel_session") << created->dump();
        tokens.insert((*created)["options"].value("handle_token", ""));
    }
    EXPECT_EQ(tokens.size(), 3u);
    const std::string said = notch.child().standardError();
    EXPECT_EQ(occurrences(said, refusalSentence(1)), 1u) << said;
    EXPECT_EQ(occurrences(said, refusalSentence(2)), 1u) << said;

    ASSERT_TRUE(portal_->writeLine("activate open-chat"));
    EXPECT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the shortcut did not open the widget";
    EXPECT_TRUE(portal_->noMoreLines(1s)) << "the session was asked for once it was there";
}

TEST_F(NotchWithAShortcutPortal, APortalThatKeepsRefusingIsAskedAgainWhenItStartsAgain)
{
    startPortal(true, 1000);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    // Asked, then asked again after 1, 2, 4 and 8 seconds.
    const std::vector<int> pauses = {1, 2, 4, 8};
    for (std::size_t question = 0; question <= pauses.size(); ++question) {
        SCOPED_TRACE(question);
        auto created = portalCall();
        ASSERT_TRUE(created) << notch.child().standardError();
        ASSERT_EQ((*created)["call"], "CreateSession") << created->dump();
        EXPECT_EQ(created->value("refused", false), true) << created->dump();
    }
    // Longer than a next pause would be.
    EXPECT_TRUE(portal_->noMoreLines(20s)) << "the portal was asked again after its last refusal";
    std::string said = notch.child().standardError();
    for (int pause : pauses)
        EXPECT_EQ(occurrences(said, refusalSentence(pause)), 1u) << said;
    EXPECT_EQ(occurrences(said, refusalSentence(0)), 1u) << said;

    // The portal started again (as after `systemctl --user restart`): the
    // widget asks it, and its shortcut opens the widget.
    startPortal(true);
    auto created = portalCall();
    ASSERT_TRUE(created) << "the portal started again was not asked:\n" << notch.child().standardError();
    ASSERT_EQ((*created)["call"], "CreateSession") << created->dump();
    EXPECT_EQ(created->value("refused", false), false) << created->dump();
    ASSERT_TRUE(portal_->writeLine("activate open-chat"));
    EXPECT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the shortcut did not open the widget";
}

// The widget's input ends, as when Mirel quits: it closes its session
// before it ends, so that the next widget's session under the same name
// never meets it.
TEST_F(NotchWithAShortcutPortal, AWidgetThatEndsClosesItsSession)
{
    startPortal(true);
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    auto created = portalCall();
    ASSERT_TRUE(created && (*created)["call"] == "CreateSession");
    // Taken in: the shortcut opens the widget.
    ASSERT_TRUE(portal_->writeLine("activate open-chat"));
    ASSERT_TRUE(waitFor([&] { return desk_->panelHasFocus(); }, 60s)) << "the shortcut did not open the widget";

    notch.child().closeInput();
    auto closed = portalCall();
    ASSERT_TRUE(closed) << "the widget did not close its session";
    EXPECT_EQ((*closed)["call"], "Close") << closed->dump();
    EXPECT_EQ((*closed)["knownSession"], true) << closed->dump();
    auto ended = notch.child().waitExit(60s);
    ASSERT_TRUE(ended) << "the widget did not end";
    EXPECT_TRUE(ended->exitedWith(0));
}

TEST_F(NotchWithAShortcutPortal, ABusWithoutThePortalChangesNothing)
{
    auto notch = startNotch();
    ASSERT_TRUE(notch.readyWithOneAgent()) << notch.child().startError();
    EXPECT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the double tap did not open the widget";

    std::string said = notch.child().standardError();
    std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(said.find("portal"), std::string::npos) << said;
    EXPECT_EQ(said.find("dbus"), std::string::npos) << said;
}

} // namespace
} // namespace mirel::notch
