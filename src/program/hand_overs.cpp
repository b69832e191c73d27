/*
 * Takes open-chat and quit requests, from the listener's thread or from this start, and carries
 * them out once the application exists. Until serve stores the application and channel, take
 * queues each request in waiting_. After that, take passes it straight to act. serve then runs the
 * queued requests outside the lock, because act takes the lock itself.
 */
#include "src/program/hand_overs.h"

#include <unistd.h>

#include "common/json/json_lines.h"
#include "src/program/app_menu.h"

namespace mirel_desktop_lib {

void HandOvers::listen(const std::filesystem::path& folder)
{
    {
        std::lock_guard lock(mutex_);
        if (listening_)
            return;
        // Set under the lock before the listener starts, so a concurrent call returns at once. A
        // failed start also leaves it set, so the listener is not tried again.
        listening_ = true;
    }
    auto listener
        = shell::HandOverListener::start(folder, [this](const shell::HandOverRequest& request) { take(request); });
    if (!listener) {
        (void)mirel::writeAll(STDERR_FILENO, listener.error() + "\n");
        return;
    }
    std::lock_guard lock(mutex_);
    listener_ = std::move(*listener);
}

void HandOvers::serve(const shell::AppHandle& app, std::shared_ptr<notch::Notch> notch)
{
    std::vector<shell::HandOverRequest> waited;
    {
        std::lock_guard lock(mutex_);
        app_ = app;
        notch_ = std::move(notch);
        // The swap empties waiting_, so each queued request runs only once.
        waited.swap(waiting_);
    }
    for (const auto& request : waited)
        act(request);
}

void HandOvers::take(const shell::HandOverRequest& request)
{
    {
        std::lock_guard lock(mutex_);
        if (!app_) {
            waiting_.push_back(request);
            return;
        }
    }
    act(request);
}

void HandOvers::act(const shell::HandOverRequest& request)
{
    shell::AppHandle app;
    std::shared_ptr<notch::Notch> notch;
    {
        std::lock_guard lock(mutex_);
        // act is reached only after app_ is set, since take checks it and serve sets it before
        // draining, so dereferencing is sound here. Both are copied so the work runs unlocked.
        app = *app_;
        notch = notch_;
    }
    if (request.action == shell::HandOverAction::Quit)
        app->exit(0);
    else
        open_chat(*notch, app, request.startupId);
}

} // namespace mirel_desktop_lib
