#pragma once
// What the screen tool takes: the capture the agent waits for, the screen
// switch of the widget's menu, and the widget's channel that hides and shows
// the widget and carries its answers.

#include "src/notch/access.h"
#include "src/notch/notch.h"
#include "src/screen_tool/capture_ready.h"

namespace mirel_desktop_lib::screen_tool {

struct ScreenRoom {
    CaptureReady& ready;
    const global_access::Access& access;
    notch::Notch& notch;
};

} // namespace mirel_desktop_lib::screen_tool
