/*
 * Abandons the guard's pending screen capture, then asks the notch widget to show again,
 * discarding the send's result.
 */
#include "src/notch/capture_guard.h"

#include "src/notch/notch.h"
#include "src/screen_tool/capture_ready.h"

namespace mirel_desktop_lib::notch {

void show_notch_widget(const CaptureGuard& guard)
{
    guard.app->state<screen_tool::CaptureReady>().abandon(guard.id);
    (void)send_to_notch(guard.app, guard.app->state<Notch>(), {{"type", "screen-tool-show"}});
}

} // namespace mirel_desktop_lib::notch
