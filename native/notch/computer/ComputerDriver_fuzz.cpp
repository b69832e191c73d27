// Arbitrary "computer-native" messages to a driver with a running task, on
// a recording desktop: each line is one message (its "requestId" set to
// the task's when it has none), followed by a little virtual time, an
// answer to an open alert and, now and then, the user's own input. Nothing
// the other side sends may crash the driver or leave the button held.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/notch/Reader.h"
#include "native/notch/computer/ComputerDriver.h"
#include "native/notch/testing/RecordingPlatform.h"
#include "native/notch/testing/ModelHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono_literals;
    using namespace mirel::notch;
    using namespace mirel::notch::testing;
    mirel::ManualClock clock;
    ManualScheduler scheduler(clock);
    RecordingMonitor monitor;
    RecordingPoster poster(monitor);
    FixedDisplay display;
    RecordingApplications apps;
    ScriptedAlert alert;
    std::size_t answers = 0;
    ComputerDriver driver([&](const nlohmann::json&) { ++answers; }, scheduler,
        {.poster = &poster, .display = &display, .applications = &apps, .monitor = &monitor, .alert = &alert});
    driver.handle({{"type", "computer-native"}, {"id", 0}, {"requestId", "R1"}, {"phase", "start"}});
    scheduler.advance(1s);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line = 0;
    while (!input.empty()) {
        auto end = input.find('\n');
        if (auto message = decodeInboundLine(input.substr(0, end))) {
            if (message->is_object() && !message->contains("requestId"))
                (*message)["requestId"] = "R1";
            driver.handle(*message);
        }
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        ++line;
        scheduler.advance(std::chrono::milliseconds(37 * (line % 7)));
        if (alert.open())
            alert.answer(line % 3 != 0);
        if (line % 11 == 0)
            monitor.deliver({.kind = UserInput::Kind::MouseDown});
    }
    scheduler.advance(60s);
    // Every press of the left button has its release.
    long held = 0;
    for (const auto& event : poster.events) {
        if (event.rfind("left down", 0) == 0)
            ++held;
        else if (event.rfind("left up", 0) == 0)
            --held;
    }
    if (held != 0)
        std::abort();
    return 0;
}
