#include "common/system/display_platform.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace mirel {

namespace {

// Whether a QT_QPA_PLATFORM value asks for one of Qt's Wayland platforms
// first ("wayland", "wayland-egl", "wayland;xcb", "wayland:option").
bool asksForWayland(std::string_view platform)
{
    return platform.substr(0, platform.find_first_of(";:")).starts_with("wayland");
}

} // namespace

DisplayPlatformChoice chooseDisplayPlatform(const std::function<const char*(const char*)>& variable)
{
    auto value = [&variable](const char* name) -> std::string_view {
        const char* found = variable(name);
        return found ? std::string_view(found) : std::string_view();
    };
    const std::string_view asked = value("QT_QPA_PLATFORM");
    const bool waylandAsked = asksForWayland(asked);
    if (!asked.empty() && !waylandAsked)
        return {};
    bool waylandSession =
        waylandAsked || !value("WAYLAND_DISPLAY").empty() || value("XDG_SESSION_TYPE") == "wayland";
    if (!waylandSession)
        return {};
    if (!value("DISPLAY").empty()) {
        return {.platform = "xcb",
            .warning = waylandAsked ? std::optional<std::string>(kWaylandPlatformSentence) : std::nullopt};
    }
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
