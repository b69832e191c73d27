/*
 * Keeps at most one pending capture, guarded by a mutex. begin fills the single slot. complete and
 * abandon empty it only when the id matches, so a stray answer leaves the current capture alone.
 */
#include "src/screen_tool/capture_ready.h"

namespace mirel_desktop_lib::screen_tool {

bool CaptureReady::begin(Pending pending)
{
    std::lock_guard lock(mutex_);
    if (pending_)
        return false;
    pending_ = std::move(pending);
    return true;
}

void CaptureReady::complete(std::string_view id, Display display)
{
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->id != id)
        return;
    // The slot is emptied before the display is sent, and a failed send is ignored.
    auto pending = std::move(*pending_);
    pending_.reset();
    (void)pending.ready.send(display);
}

void CaptureReady::abandon(std::string_view id)
{
    std::lock_guard lock(mutex_);
    if (pending_ && pending_->id == id)
        pending_.reset();
}

bool CaptureReady::is_pending() const
{
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

} // namespace mirel_desktop_lib::screen_tool
