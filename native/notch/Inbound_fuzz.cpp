// Arbitrary lines through the widget's line decoder and dispatcher, on a
// widget with a waiting prompt and a screen-context capture in flight, then
// the delayed work and a few frames: nothing the desktop writes may crash it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/notch/Reader.h"
#include "native/notch/testing/ModelHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace std::chrono_literals;
    mirel::notch::testing::ModelHarness h;
    h.configure();
    h.state().editChats([](mirel::notch::ChatTabs& chats) {
        chats.current().screenContext = true;
        chats.add(std::string("a1"));
    });
    (void)h.sendDraft("waiting");
    h.controller->runFrame();

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        auto end = input.find('\n');
        auto line = input.substr(0, end);
        if (auto message = mirel::notch::decodeInboundLine(line))
            h.receive(*message);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    for (int i = 0; i < 3; ++i) {
        h.controller->runFrame();
        h.scheduler.advance(10s);
    }
    return 0;
}
