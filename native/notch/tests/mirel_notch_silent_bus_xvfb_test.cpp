// mirel-notch beside a session bus that takes connections and never answers
// (a stopped bus daemon): the widget and its status button show while the
// bus stays stopped, and once the bus answers again the desktop's shortcut
// portal (a fake one on the test's private bus) is asked for the shortcut.
// An accessibility bus that the X root window names (as its launcher does)
// is joined meanwhile. How soon the widget shows beside such a bus is a
// benchmark's goal (bench/notch_silent_bus.py).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "native/notch/testing/MenuOnScreen.h"
#include "native/notch/testing/NotchOnX11.h"
#include "tests/support/private_bus.h"
#include "tests/support/x11_desk.h"
#include "tests/support/xvfb.h"

// After Qt's headers, which Xlib's macros would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using mirel::testing::ChildHarness;
using mirel::testing::startPrivateBus;
using mirel::testing::waitFor;
using mirel::testing::X11Desk;
using nlohmann::json;

constexpr QSize kScreen{1280, 800};

class NotchBesideASilentBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(mirel::testing::kBusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed";
        server_ = mirel::testing::XvfbServer::start({{kScreen.width(), kScreen.height()}});
        if (!server_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(server_->display());
        ASSERT_TRUE(desk_->ok());
        ASSERT_TRUE(startPrivateBus(directory_.path(), bus_, address_)) << "the private bus did not start";
        portal_.emplace(ChildHarness::Options{.executable = mirel::testing::buildDirectory() / "fakes/fake-portal",
            .environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}}});
        auto ready = portalCall(10s);
        ASSERT_TRUE(ready && (*ready)["call"] == "ready") << "the fake portal did not start";
    }
    void TearDown() override
    {
        // A stopped daemon would not end on the harness's signal.
        if (bus_)
            ::kill(bus_->pid(), SIGCONT);
    }

    // Names the accessibility bus on the X root window, as its launcher does.
    void publishAccessibilityBus(const std::string& address)
    {
        Display* display = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(display, nullptr);
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False), XA_STRING, 8,
            PropModeReplace, reinterpret_cast<const unsigned char*>(address.data()), int(address.size()));
        XCloseDisplay(display);
    }
    // The processes connected to the bus at `address`, as the bus knows them.
    static std::vector<long> processesOn(const std::string& address)
    {
        auto ask = [&address](const std::string& call) {
            std::string command = "dbus-send --bus='" + address
                + "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus." + call + " 2>/dev/null";
            std::string out;
            if (FILE* pipe = ::popen(command.c_str(), "r")) {
                char buffer[4096];
                while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
                    out.append(buffer, read);
                ::pclose(pipe);
            }
            return out;
        };
        std::vector<long> processes;
        const std::string names = ask("ListNames");
        const std::regex unique("string \"(:[0-9.]+)\"");
        for (auto it = std::sregex_iterator(names.begin(), names.end(), unique); it != std::sregex_iterator(); ++it) {
            std::smatch pid;
            const std::string answer = ask("GetConnectionUnixProcessID string:" + (*it)[1].str());
            if (std::regex_search(answer, pid, std::regex("uint32 ([0-9]+)")))
                processes.push_back(std::stol(pid[1].str()));
        }
        return processes;
    }

    std::optional<json> portalCall(std::chrono::milliseconds limit)
    {
        auto line = portal_->readLine(limit);
        if (!line)
            return std::nullopt;
        return json::parse(*line, nullptr, false);
    }

    mirel::testing::TempDir directory_;
    std::unique_ptr<mirel::testing::XvfbServer> server_;
    std::optional<X11Desk> desk_;
    std::optional<ChildHarness> bus_;
    std::string address_;
    std::optional<ChildHarness> portal_;
};

TEST_F(NotchBesideASilentBus, ShowsAtOnceAndJoinsThePortalWhenTheBusAnswers)
{
    ASSERT_EQ(::kill(bus_->pid(), SIGSTOP), 0);
    testing::NotchOnX11 notch(server_->display(), {{"DBUS_SESSION_BUS_ADDRESS", address_}}, true);
    ASSERT_TRUE(notch.child().started()) << notch.child().startError();
    testing::MenuOnScreen menu(*desk_, kScreen);
    const QPoint button = menu.button().center();
    // The status button drawn by the widget program, which is running its
    // event loop (its first permission request), while the bus is still stopped
    // (before, it never showed until the bus answered).
    EXPECT_TRUE(waitFor(
        [&] { return desk_->processShowingAt(button.x(), button.y()) == notch.child().pid() && menu.buttonShown(); },
        60s))
        << "no status button while the bus was stopped";
    ASSERT_TRUE(notch.next("screen-permission-status")) << "the widget's event loop never ran";
    // The widget opens as usual.
    ASSERT_TRUE(notch.configureOneAgent());
    EXPECT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the double tap did not open the widget";

    // Nothing reached the portal while the bus was stopped; once it answers,
    // the shortcut is asked for.
    ASSERT_EQ(::kill(bus_->pid(), SIGCONT), 0);
    auto created = portalCall(60s);
    ASSERT_TRUE(created) << "the portal was never asked once the bus answered";
    EXPECT_EQ((*created)["call"], "CreateSession") << created->dump();
    auto bound = portalCall(60s);
    ASSERT_TRUE(bound);
    EXPECT_EQ((*bound)["call"], "BindShortcuts") << bound->dump();
}

TEST_F(NotchBesideASilentBus, JoinsTheAccessibilityBusWhileTheSessionBusIsSilent)
{
    std::optional<ChildHarness> accessibilityBus;
    std::string accessibilityAddress;
    ASSERT_TRUE(startPrivateBus(directory_.path(), accessibilityBus, accessibilityAddress))
        << "the accessibility bus did not start";
    publishAccessibilityBus(accessibilityAddress);
    ASSERT_EQ(::kill(bus_->pid(), SIGSTOP), 0);
    testing::NotchOnX11 notch(server_->display(), {{"DBUS_SESSION_BUS_ADDRESS", address_}}, true);
    ASSERT_TRUE(notch.child().started()) << notch.child().startError();
    ASSERT_TRUE(notch.next("screen-permission-status")) << "the widget's event loop never ran";
    const long widget = notch.child().pid();
    EXPECT_TRUE(waitFor(
        [&] {
            auto connected = processesOn(accessibilityAddress);
            return std::find(connected.begin(), connected.end(), widget) != connected.end();
        },
        60s))
        << "the widget never joined the accessibility bus";
}

} // namespace
} // namespace mirel::notch
