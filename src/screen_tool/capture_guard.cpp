/*
 * Releases a capture guard: clears the pending capture only if it still carries the guard's id,
 * then asks the widget to show itself and ignores the result of that send.
 */
#include "src/screen_tool/capture_guard.h"

#include "src/notch/notch.h"
#include "src/screen_tool/capture_ready.h"

namespace mirel_desktop_lib::screen_tool {

void show_notch_widget(const CaptureGuard& guard)
{
    guard.room.ready.abandon(guard.id);
    (void)notch::send_to_notch(guard.app, guard.room.notch, {{"type", "screen-tool-show"}});
}

} // namespace mirel_desktop_lib::screen_tool
