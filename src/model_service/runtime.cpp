/*
 * Takes the service process only by try-lock, so callers never wait behind a request or the idle
 * watcher; the running request and last activity share a second mutex, held for one read or
 * change.
 */
#include "src/model_service/runtime.h"

namespace mirel_desktop_lib {

std::optional<Runtime::ProcessSlot> Runtime::try_take_process()
{
    std::unique_lock lock(process_mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    // The moved lock keeps the process held until the slot is destroyed.
    return ProcessSlot(*this, std::move(lock));
}

void Runtime::cancel_request_by_id(std::string_view id)
{
    std::lock_guard lock(mutex_);
    // With no running request or another key, the cancel is dropped, not kept.
    if (running_request_ && running_request_->cancelKey == id)
        running_request_->token.request_stop();
}

void Runtime::set_running_request(std::optional<RunningRequest> request)
{
    std::lock_guard lock(mutex_);
    running_request_ = std::move(request);
}

std::optional<mirel::Clock::Steady::time_point> Runtime::last_activity() const
{
    std::lock_guard lock(mutex_);
    return last_activity_;
}

void Runtime::set_last_activity(std::optional<mirel::Clock::Steady::time_point> when)
{
    std::lock_guard lock(mutex_);
    last_activity_ = when;
}

} // namespace mirel_desktop_lib
