#include "common/async/serial_queue.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace mirel {

struct SerialQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool draining = false; // a worker thread runs and will see new work
};

SerialQueue::SerialQueue()
    : state_(std::make_shared<State>())
{
}

tl::expected<void, std::string> SerialQueue::post(std::function<void()> work)
{
    std::lock_guard lock(state_->mutex);
    state_->work.push_back(std::move(work));
    if (state_->draining)
        return {};
    try {
        std::thread([state = state_] { drain(state); }).detach();
    } catch (const std::system_error& error) {
        state_->work.pop_back();
        return tl::make_unexpected(std::string(error.what()));
    }
    state_->draining = true;
    return {};
}

void SerialQueue::drain(const std::shared_ptr<State>& state)
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(state->mutex);
            if (state->work.empty()) {
                // Ending here, under the lock, means a post that comes
                // afterwards sees no worker and starts one.
                state->draining = false;
                return;
            }
            next = std::move(state->work.front());
            state->work.pop_front();
        }
        try {
            next();
        } catch (...) {
            // Nothing may escape a worker thread: it would end the process.
        }
    }
}

} // namespace mirel
