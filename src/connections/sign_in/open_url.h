#pragma once
// Opens an address in the user's browser through the desktop's opener
// program (xdg-open). The opener gets the address as its one argument, no
// shell in between. xdg-open may stay until the browser it started quits,
// so a wait for its exit would hold a sign-in for as long as the browser
// runs: an opener still running after a short grace counts as opened, and
// is reaped whenever it ends.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common/process/process.h"

namespace mirel_desktop_lib::connections {

struct UrlOpener {
    std::filesystem::path program = "xdg-open";
    // Never the page bridge's streams.
    mirel::StdioMode standard_input = mirel::StdioMode::Null;
    mirel::StdioMode standard_output = mirel::StdioMode::ToStandardError;
    std::chrono::milliseconds grace{5000};
};

// Fails with "Could not open the browser." when the opener cannot start or
// ends with another status than 0 within the grace; an opener that is not
// there at all is said as every user of the opener says it (shell/opener.h).
[[nodiscard]] tl::expected<void, std::string> open_url(const UrlOpener& opener, std::string_view url);

} // namespace mirel_desktop_lib::connections
