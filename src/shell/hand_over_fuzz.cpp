// A line on the running Mirel's socket, as a second start (or anything of
// the same user's that connects) may send it: read as a request and as an
// answer. A request that reads back is written again and must read back
// the same, and every refusal is one of Mirel's sentences.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/shell/hand_over.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel_desktop_lib::shell;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = read_hand_over_request(line);
    if (request) {
        auto again = read_hand_over_request(hand_over_request_line(*request));
        if (!again || !(*again == *request))
            std::abort();
        if (request->startupId && !is_startup_id(*request->startupId))
            std::abort();
    } else if (!request.error().starts_with("Mirel could not read the request: ")) {
        std::abort();
    }
    // What the refusal is answered with must read back as that refusal.
    if (!request) {
        auto answered = read_hand_over_answer(hand_over_error_line(request.error()));
        if (answered || answered.error() != request.error())
            std::abort();
    }
    (void)read_hand_over_answer(line);
    return 0;
}
