// The kernel's texts of a process as the reading takes them: the stat line
// and the scheduler statistics, split at the first NUL of the input.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/process/process_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto split = input.find('\0');
    std::string_view stat = input.substr(0, split);
    std::string_view schedstat = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    (void)mirel::parseProcessProgress(stat, schedstat);
    return 0;
}
