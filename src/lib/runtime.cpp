/*
 * Guards the single running request with one mutex: set_running_request replaces or clears it, and
 * cancel_request_by_id stops it only on a key match.
 */
#include "src/lib/runtime.h"

namespace mirel_desktop_lib {

void Runtime::cancel_request_by_id(std::string_view id)
{
    std::lock_guard lock(mutex_);
    if (running_request_ && running_request_->cancelKey == id)
        running_request_->token.request_stop();
}

void Runtime::set_running_request(std::optional<RunningRequest> request)
{
    std::lock_guard lock(mutex_);
    running_request_ = std::move(request);
}

} // namespace mirel_desktop_lib
