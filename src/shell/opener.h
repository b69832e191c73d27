#pragma once
// The desktop's opener (xdg-open, or the program a test names), which shows
// a folder or a web page in the user's own programs. Each of its users says
// its own failures in its own words; a missing opener is said by all of them
// in one sentence that names it and says what to do.

#include <filesystem>
#include <optional>
#include <string>

namespace mirel_desktop_lib::shell {

// The sentence for an opener that cannot be found (not in PATH, or no file
// at its path); none when it is there and something else kept it from
// starting.
[[nodiscard]] std::optional<std::string> missing_opener(const std::filesystem::path& program);

} // namespace mirel_desktop_lib::shell
