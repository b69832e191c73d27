#pragma once
// Screen-capture access. On this desktop access is granted whenever a display
// connection can be opened; there is no separate permission prompt, so
// asking for access and testing for it give the same answer.

namespace mirel_desktop_lib::shell {

bool screen_capture_allowed();
bool request_screen_capture_access();

} // namespace mirel_desktop_lib::shell
