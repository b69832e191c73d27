#include "common/system/display_platform.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace mirel {

DisplayPlatformChoice chooseDisplayPlatform(const std::function<const char*(const char*)>& variable)
{
    auto value = [&variable](const char* name) -> std::string_view {
        const char* found = variable(name);
        return found ? std::string_view(found) : std::string_view();
    };
    if (!value("QT_QPA_PLATFORM").empty())
        return {};
    bool waylandSession = !value("WAYLAND_DISPLAY").empty() || value("XDG_SESSION_TYPE") == "wayland";
    if (!waylandSession)
        return {};
    if (!value("DISPLAY").empty())
        return {.platform = "xcb", .warning = std::nullopt};
    // A session that names Wayland but offers no display at all (a shell
    // reached over the network) has nothing to say it about: the programs
    // run as they would without a desktop.
    if (value("WAYLAND_DISPLAY").empty())
        return {};
    return {.platform = std::nullopt, .warning = kNoXwaylandSentence};
}

void chooseDisplayPlatformForThisProcess()
{
    DisplayPlatformChoice choice = chooseDisplayPlatform([](const char* name) { return std::getenv(name); });
    if (choice.platform)
        ::setenv("QT_QPA_PLATFORM", choice.platform->c_str(), 1);
    if (choice.warning)
        std::fprintf(stderr, "%s\n", choice.warning->c_str());
}

} // namespace mirel
