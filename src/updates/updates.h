#pragma once
// The update found by the last check and the package downloaded for it,
// waiting to be installed. The update commands fill it; it starts empty.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::updates {

struct Updates {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::updates::Updates";

    std::mutex mutex;
    std::optional<nlohmann::json> found;
    std::optional<std::vector<unsigned char>> downloaded;
};

} // namespace mirel_desktop_lib::updates
