// When the libraries would start a session bus of their own, from the
// environment alone.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "src/shell/session_bus.h"

namespace mirel_desktop_lib::shell {
namespace {

TEST(SessionBus, TheLibrariesAutolaunchOnlyOnADisplayWithNoBusNamedOrFound)
{
    // Each case pairs an environment with the user-bus probe's answer. That answer counts only
    // when XDG_RUNTIME_DIR is set: in "no runtime folder" a bus is claimed, yet the display still
    // autolaunches.
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool userBus; // a socket of ours at $XDG_RUNTIME_DIR/bus
        bool autolaunch;
    } cases[] = {
        {"a display and nothing else", {{"DISPLAY", ":1"}}, false, true},
        {"an address", {{"DISPLAY", ":1"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/x"}}, false, false},
        {"an empty address", {{"DISPLAY", ":1"}, {"DBUS_SESSION_BUS_ADDRESS", ""}}, false, true},
        {"the user bus", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1"}}, true, false},
        {"a runtime folder without a bus", {{"DISPLAY", ":1"}, {"XDG_RUNTIME_DIR", "/run/user/1"}}, false, true},
        {"no runtime folder", {{"DISPLAY", ":1"}}, true, true},
        {"no display", {}, false, false},
        {"an empty display", {{"DISPLAY", ""}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path asked;
        bool autolaunch = session_bus_would_autolaunch(
            [&c](const char* name) {
                // An absent variable reads as null, as getenv gives for an unset one. An empty
                // string stays distinct, so "an empty address" shows that an empty value counts as
                // unset.
                auto found = c.environment.find(name);
                return found == c.environment.end() ? nullptr : found->second.c_str();
            },
            [&c, &asked](const std::filesystem::path& path) {
                asked = path;
                return c.userBus;
            });
        EXPECT_EQ(autolaunch, c.autolaunch);
        // The probe runs only when XDG_RUNTIME_DIR is set, and then with the bus socket directly
        // beneath it.
        if (!asked.empty()) {
            EXPECT_EQ(asked, "/run/user/1/bus");
        }
    }
    // The prefix, user and machine id are joined by underscores, in that order.
    EXPECT_EQ(autolaunch_selection("ann", "0123"), "_DBUS_SESSION_BUS_SELECTION_ann_0123");
}

} // namespace
} // namespace mirel_desktop_lib::shell
