// mirel-notch and the desktop's global shortcuts portal, a fake one on a
// private session bus: the widget offers its one shortcut with the session
// and binds it once where the session did not bind it already (KDE's portal
// binds at creation and opens its System Settings on a BindShortcuts), the
// shortcut's activation opens it as the double tap does, and a bus without
// the portal changes nothing and says nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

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
    void startPortal(bool bindsAtCreation = false)
    {
        std::vector<std::string> arguments;
        if (bindsAtCreation)
            arguments.push_back("--binds-at-creation");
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
