#pragma once
// Which of Qt's display platforms a windowed program of ours runs on. Our
// windows rely on X11: the widget places itself, cuts its window to its
// shape and watches the keyboard for the double tap, none of which a
// Wayland client may do. So in a Wayland session both windowed programs run
// through Xwayland, whatever Qt would pick; a platform the user named in
// QT_QPA_PLATFORM still wins.

#include <functional>
#include <optional>
#include <string>

namespace mirel {

inline constexpr const char* kNoXwaylandSentence =
    "This Wayland session offers no Xwayland (DISPLAY is not set), so Mirel runs on Wayland itself, where the "
    "widget cannot place itself or watch for the double tap.";

struct DisplayPlatformChoice {
    // The value for QT_QPA_PLATFORM; none: Qt's own choice stands.
    std::optional<std::string> platform;
    // A sentence for standard error; none: nothing to say.
    std::optional<std::string> warning;
};

// The choice for the environment `variable` reads (a variable set to the
// empty string counts as unset).
DisplayPlatformChoice chooseDisplayPlatform(const std::function<const char*(const char*)>& variable);

// Applies the choice to this process before its application object exists:
// sets QT_QPA_PLATFORM and writes the warning to standard error.
void chooseDisplayPlatformForThisProcess();

} // namespace mirel
