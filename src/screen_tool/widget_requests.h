#pragma once
// The screen tool's handlers of the widget's messages, registered with the
// notch channel at start-up.

#include <nlohmann/json.hpp>

#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::screen_tool {

// "screen-tool-ready": the widget has hidden itself for the capture whose
// "id" this is; "display" (1-based, else 1) is the display under it.
void on_screen_tool_ready(CaptureReady& ready, const nlohmann::json& message);

// "screen-capture": served on a task of its own, so the reader keeps reading.
void on_screen_capture(const ScreenRoom& room, const shell::AppHandle& app, const nlohmann::json& message);

} // namespace mirel_desktop_lib::screen_tool
