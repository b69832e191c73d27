#pragma once
// A session bus for the run, where the desktop session has none. Without a
// bus, the libraries that reach the keyring (libsecret through GLib) and
// Qt's would start one through the X11 autolaunch (dbus-launch), which
// outlives the program together with what the bus started (the keyring
// daemon). Mirel starts a bus of its own instead, for its own processes
// only: it ends with the program, however that ends, and what it started
// ends with it. Where the session has a bus (DBUS_SESSION_BUS_ADDRESS, the
// user bus at $XDG_RUNTIME_DIR/bus, or one already autolaunched for the
// display) that bus is used and nothing is started; without a display
// nothing would have been autolaunched, and nothing is started either.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/process/process.h"

namespace mirel_desktop_lib::shell {

// Whether the libraries would autolaunch a bus: no bus address, no user bus
// (`is_user_bus` asked of $XDG_RUNTIME_DIR/bus), and a display. Pure.
[[nodiscard]] bool session_bus_would_autolaunch(const std::function<const char*(const char*)>& variable,
    const std::function<bool(const std::filesystem::path&)>& is_user_bus);

// The selection by which a bus autolaunched for `user` on the machine
// `machine_id` announces itself on the display.
[[nodiscard]] std::string autolaunch_selection(std::string_view user, std::string_view machine_id);

class OwnSessionBus {
public:
    // Starts the run's bus when the session has none and sets
    // DBUS_SESSION_BUS_ADDRESS to it, for this process and its children.
    // Called on the main thread before any other thread starts (it changes
    // the environment). None: the session has a bus, or none could be
    // started (standard error says why; the keyring is then unavailable).
    [[nodiscard]] static std::optional<OwnSessionBus> start_if_missing();

    // Ends the bus and what it started (its process group). They also end
    // with the program however it ends, a SIGKILL included: its end closes
    // the pipe that the group's keeper waits on.
    void end();

private:
    explicit OwnSessionBus(mirel::Process daemon) : daemon_(std::move(daemon)) {}
    mirel::Process daemon_;
};

} // namespace mirel_desktop_lib::shell
