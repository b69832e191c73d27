#pragma once
// Held by the screenshot tool while the widget is hidden for a capture. Its
// release (finished, failed or abandoned capture) clears the pending capture
// and shows the widget again.

#include <string>

#include "src/screen_tool/screen_room.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::screen_tool {

struct CaptureGuard {
    ScreenRoom room;
    shell::AppHandle app;
    std::string id;
};

void show_notch_widget(const CaptureGuard& guard);

} // namespace mirel_desktop_lib::screen_tool
