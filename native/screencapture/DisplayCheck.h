#pragma once
// Whether the X display accepts a connection: the screen-access check of
// mirel-desktop, and mirel-screencapture's check before Qt, which aborts the
// whole process when it cannot reach the X server.
//
// A busy X server can turn a connection away for a moment (its queue of
// waiting connections is full and the connect fails with EAGAIN). That must
// not read as "no access", so a failed open is tried once more after a short
// pause: only a display that refuses twice counts as unreachable.

#include <chrono>
#include <functional>

namespace mirel::screencapture {

inline constexpr std::chrono::milliseconds kDisplayRetryPause{100};

bool displayReachable();

// The decision itself: `tryOpen` opens and closes one connection and says
// whether it opened; `pause` waits before the second try.
bool displayReachable(const std::function<bool()>& tryOpen, const std::function<void()>& pause);

} // namespace mirel::screencapture
