#pragma once
// The agents answering right now, each with the files attached to its turn;
// one answer per agent at a time.

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_desktop_lib::attachment_sessions {

struct Sessions {
    static constexpr std::string_view kTypeName = "mirel_desktop_lib::attachment_sessions::Sessions";

    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> answering; // agent id -> attachment paths
};

} // namespace mirel_desktop_lib::attachment_sessions
