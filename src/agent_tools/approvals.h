#pragma once
// The one proposed change waiting for the user's review.

#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirel_desktop_lib::agent_tools {

struct Approvals {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::agent_tools::Approvals";

    std::mutex mutex;
    // The review code gives the pending change its type.
    std::optional<nlohmann::json> pending;
};

} // namespace mirel_desktop_lib::agent_tools
