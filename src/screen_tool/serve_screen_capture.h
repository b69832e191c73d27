#pragma once
// The widget's `screen-capture` request: it has hidden its own panel and
// asks for a picture of the display under the pointer, to attach to the
// prompt it is about to send. The answer is `screen-capture-result` with the
// file's "path" or an "error"; the file stays for the widget.

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::screen_tool {

void serve_screen_capture(const ScreenRoom& room, const shell::AppHandle& app, const nlohmann::json& message,
    const mirel::Clock& clock = mirel::SystemClock::shared());

} // namespace mirel_desktop_lib::screen_tool
