/*
 * Writes a bus configuration into `folder` and starts dbus-daemon in the foreground under a
 * ChildHarness, taking the first line it prints as the bus address.
 */
#include "tests/support/private_bus.h"

#include <chrono>
#include <fstream>

namespace mirel::testing {

bool startPrivateBus(const std::filesystem::path& folder, std::optional<ChildHarness>& bus, std::string& address)
{
    using namespace std::chrono_literals;
    std::filesystem::path config = folder / "bus.conf";
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder.string()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/>"
                             "</policy></busconfig>";
    // --nofork keeps the daemon a direct child, owned by `bus`; --print-address makes its first
    // line of output the address.
    bus.emplace(ChildHarness::Options{
        .executable = kBusDaemon, .arguments = {"--config-file=" + config.string(), "--print-address", "--nofork"}});
    auto line = bus->readLine(10s);
    if (!line)
        return false;
    address = *line;
    return true;
}

} // namespace mirel::testing
