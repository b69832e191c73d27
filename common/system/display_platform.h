#pragma once
// Which of Qt's display platforms a windowed program of ours runs on. Our
// windows rely on X11: the widget places itself, cuts its window to its
// shape and watches the keyboard for the double tap, none of which a
// Wayland client may do. So in a Wayland session both windowed programs run
// through Xwayland, whatever Qt would pick, and also where QT_QPA_PLATFORM
// asks for Wayland (a setting many sessions carry for every Qt program,
// which would leave the widget an ordinary window in the middle of the
// screen); another platform named there (xcb, offscreen) still wins.

#include <functional>
#include <optional>
#include <string>

namespace mirel {

inline constexpr const char* kNoXwaylandSentence =
    "This Wayland session offers no Xwayland (DISPLAY is not set), so Mirel runs on Wayland itself, where the "
    "widget cannot place itself at the top of the screen, keep its shape or watch for the double tap. To run "
    "Mirel through Xwayland, start it where DISPLAY names the session's Xwayland display.";

inline constexpr const char* kWaylandPlatformSentence =
    "QT_QPA_PLATFORM asks for Wayland, but Mirel runs on the X display that DISPLAY names all the same (Xwayland "
    "in a Wayland session): on Wayland itself the widget could not place itself at the top of the screen, keep its "
    "shape or watch for the double tap.";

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
