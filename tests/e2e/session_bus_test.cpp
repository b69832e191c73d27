// The page bridge on an X display in a session without a bus, asked for
// something that reaches the keyring: the libraries would start a session
// bus of their own (the X11 autolaunch: dbus-launch, dbus-daemon, and the
// keyring daemon the bus starts) and leave it running after the program.
// Mirel starts a bus of its own for the run instead and ends it, with what
// it started; where the session has a bus, Mirel starts none.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/private_bus.h"
#include "tests/support/process_tree.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TempDir;

class SessionBus : public testing::DesktopBridge {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(testing::kBusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed";
        DesktopBridge::SetUp();
        xvfb_ = testing::XvfbServer::start({{800, 600}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not installed or did not start";
        // The test's own bus, if it has one, is not the program's.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            ownAddress_ = address;
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    }

    void TearDown() override
    {
        for (pid_t pid : startedByTheRun())
            ::kill(pid, SIGKILL);
        for (pid_t pid : testing::processesWithEnvironment("MIREL_OTHER_MARK=" + mark()))
            ::kill(pid, SIGKILL);
        if (ownAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ownAddress_->c_str(), 1);
    }

    // Whatever the run started that still runs: every process that got its
    // environment (the program's own children, what they started, and what
    // a bus they started started in turn) carries this mark.
    std::vector<pid_t> startedByTheRun() const { return testing::processesWithEnvironment("MIREL_RUN_MARK=" + mark()); }
    std::string mark() const { return home_.path().filename().string(); }

    std::vector<std::string> namesOf(const std::vector<pid_t>& pids) const
    {
        std::vector<std::string> names;
        for (pid_t pid : pids)
            names.push_back(testing::processName(pid));
        return names;
    }

    // Runs the page bridge on the display, asks for the Google status (which
    // reads the keyring), looks at the run with `during`, and ends its
    // input; the status's answer.
    // `killed`: ended by SIGKILL instead, as a crash ends it.
    json runAndEnd(std::vector<std::pair<std::string, std::string>> extra, const std::function<void()>& during,
        bool killed = false)
    {
        extra.insert(extra.end(), {{"DISPLAY", xvfb_->display()}, {"QT_QPA_PLATFORM", "xcb"},
                                      {"XDG_RUNTIME_DIR", runtime_.path().string()}, {"MIREL_RUN_MARK", mark()}});
        start(extra);
        auto status = call(1, "google_status", json::object());
        during();
        if (killed)
            desktop_->kill();
        else
            desktop_->closeInput();
        auto ended = desktop_->waitExit(60s);
        EXPECT_TRUE(ended && (killed || ended->exitedWith(0)));
        return status;
    }

    // The run's bus, as the services it started were told it.
    std::optional<std::string> runsBusAddress() const
    {
        for (pid_t pid : startedByTheRun()) {
            for (const auto& entry : testing::environmentOf(pid)) {
                for (const char* name : {"DBUS_SESSION_BUS_ADDRESS=", "DBUS_STARTER_ADDRESS="}) {
                    if (entry.starts_with(name))
                        return entry.substr(std::string_view(name).size());
                }
            }
        }
        return std::nullopt;
    }
    // Whether a process of the run runs the program `name`.
    bool runs(const std::string& name) const
    {
        auto pids = startedByTheRun();
        return std::any_of(
            pids.begin(), pids.end(), [&](pid_t pid) { return testing::executableOf(pid).filename() == name; });
    }

    // Polled until nothing of the run is left, or a bound that only a
    // process that stays would reach.
    std::vector<pid_t> leftAfterTheRun() const
    {
        auto giveUp = std::chrono::steady_clock::now() + 30s;
        auto left = startedByTheRun();
        while (!left.empty() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(20ms);
            left = startedByTheRun();
        }
        return left;
    }

    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<std::string> ownAddress_;
    TempDir runtime_;
};

TEST_F(SessionBus, ARunThatStartedASessionBusEndsItWithWhatItStarted)
{
    auto status = runAndEnd({}, [this] {
        // The keyring's service came up on the run's bus.
        auto names = namesOf(startedByTheRun());
        EXPECT_NE(std::find(names.begin(), names.end(), "gnome-keyring-d"), names.end())
            << ::testing::PrintToString(names);
    });
    // The keyring answered: nothing stored, nothing configured.
    EXPECT_EQ(status["resolve"]["configured"], false) << status;
    auto left = leftAfterTheRun();
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(namesOf(left));
}

// What the run's bus started ends with the run however it ends, also a
// service that outlives its bus: the desktop portal's KDE back end, which
// the widget's shortcut brings up in a Plasma session.
TEST_F(SessionBus, WhatTheRunsBusStartedEndsWithTheRunHoweverItEnds)
{
    if (!findExecutable("gdbus"))
        GTEST_SKIP() << "gdbus is not installed";
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        bool portal = false;
        runAndEnd({{"XDG_CURRENT_DESKTOP", "KDE"}},
            [&] {
                auto address = runsBusAddress();
                ASSERT_TRUE(address) << "no process of the run names its bus";
                testing::ChildHarness asked({.executable = *findExecutable("gdbus"),
                    .arguments = {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                        "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                        "org.freedesktop.portal.Settings", "version"},
                    .environment = {{"DBUS_SESSION_BUS_ADDRESS", *address}}});
                ASSERT_TRUE(asked.started());
                auto answered = asked.waitExit(60s);
                EXPECT_TRUE(answered && answered->exitedWith(0));
                portal = testing::waitFor([&] { return runs("xdg-desktop-portal-kde"); }, 60s);
            },
            killed);
        if (!portal)
            GTEST_SKIP() << "the desktop portal's KDE back end did not come up on the bus";
        auto left = leftAfterTheRun();
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(namesOf(left));
    }
}

TEST_F(SessionBus, ARunWhereTheSessionHasABusStartsNone)
{
    TempDir folder;
    std::optional<testing::ChildHarness> bus;
    std::string address;
    ASSERT_TRUE(testing::startPrivateBus(folder.path(), bus, address));
    // A bus with no keyring on it: the keyring's own sentence, from that bus.
    auto status = runAndEnd({{"DBUS_SESSION_BUS_ADDRESS", address}}, [this] {
        auto names = namesOf(startedByTheRun());
        EXPECT_EQ(std::find(names.begin(), names.end(), "dbus-daemon"), names.end()) << ::testing::PrintToString(names);
    });
    EXPECT_EQ(status.value("reject", ""), "Allow Mirel access to the keyring and retry.") << status;
    EXPECT_TRUE(leftAfterTheRun().empty());
}

// Another program of the session autolaunched a bus for the display before:
// the libraries find that one, so the run starts none and ends none.
TEST_F(SessionBus, ARunOnADisplayWithAnAutolaunchedBusStartsNone)
{
    std::string machineId;
    std::ifstream("/etc/machine-id") >> machineId;
    if (machineId.empty() || !mirel::findExecutable("dbus-launch"))
        GTEST_SKIP() << "no machine id or no dbus-launch";
    testing::ChildHarness other({.executable = *mirel::findExecutable("dbus-launch"),
        .arguments = {"--autolaunch=" + machineId, "--binary-syntax", "--close-stderr"},
        .environment = {{"DISPLAY", xvfb_->display()}, {"MIREL_OTHER_MARK", mark()}}});
    ASSERT_TRUE(other.started());
    // It answers once its bus is announced on the display.
    auto launched = other.waitExit(60s);
    ASSERT_TRUE(launched && launched->exitedWith(0));

    auto status = runAndEnd({}, [this] {
        auto names = namesOf(startedByTheRun());
        EXPECT_EQ(std::find(names.begin(), names.end(), "dbus-daemon"), names.end()) << ::testing::PrintToString(names);
    });
    EXPECT_TRUE(status.contains("resolve") || status.contains("reject")) << status;
    auto left = leftAfterTheRun();
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(namesOf(left));
    // The other program's bus is its own, and runs on.
    EXPECT_FALSE(testing::processesWithEnvironment("MIREL_OTHER_MARK=" + mark()).empty());
}

} // namespace
} // namespace mirel
