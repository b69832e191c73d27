#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/connections/sign_in/redirect_request.h"

using namespace mirel_desktop_lib::connections;

// Whatever reaches the loopback listener: a judgement without a crash, never
// an empty code, and one of the two fixed answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view head(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kHost = "127.0.0.1:49152";
    constexpr std::string_view kState = "s7aTe";
    RedirectOutcome outcome = judge_request_head(head, kHost, kState);
    if (outcome.kind == RedirectOutcome::Kind::Code && outcome.text.empty())
        std::abort();
    if (loopback_response(outcome.kind).empty())
        std::abort();
    return 0;
}
