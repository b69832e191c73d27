#pragma once
// The agent's capture_screen tool: the widget is asked to hide itself
// (`screen-tool-hide`), it answers `screen-tool-ready` with the display under
// the pointer, that display is captured, and the picture comes back as an
// image data URL; the file is removed and the widget shown again
// (`screen-tool-show`) however the capture ends. One capture at a time.

#include <chrono>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::screen_tool {

// How long the widget has to hide itself and report its display.
inline constexpr std::chrono::seconds kWidgetReadyLimit{3};

// "data:image/png;base64,..." or the failure sentence that the tool loop
// hands the model as {"error": text}. `stop` abandons the capture at once
// (the widget is shown again, the screenshot program killed).
[[nodiscard]] tl::expected<std::string, std::string> capture_screen_tool(const ScreenRoom& room, const shell::AppHandle& app,
    std::stop_token stop = {}, const mirel::Clock& clock = mirel::SystemClock::shared());

} // namespace mirel_desktop_lib::screen_tool
