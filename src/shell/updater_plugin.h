#pragma once
// The shell's update plug-in: checks, downloads and installs updates with
// the endpoint and public key of the application context. The update module
// drives it.

#include <string_view>

namespace mirel_desktop_lib::shell {

struct UpdaterPlugin {
    static constexpr std::string_view kName = "updater";
};

} // namespace mirel_desktop_lib::shell
