#pragma once
// Qt aborts the whole process when it cannot reach the X server; we ask
// first, so that a missing display is an ordinary failure with a message.

namespace mirel::screencapture {

bool displayReachable();

} // namespace mirel::screencapture
