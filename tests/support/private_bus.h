#pragma once
// A session bus of a test's own, that starts no service: no keyring or
// portal of this machine's can answer in a fake's place.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_harness.h"

namespace mirel::testing {

inline constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";

// Starts the daemon, listening in `folder` (which also holds its
// configuration), into `bus`; its address into `address`. False when it
// did not start in time.
bool startPrivateBus(const std::filesystem::path& folder, std::optional<ChildHarness>& bus, std::string& address);

} // namespace mirel::testing
