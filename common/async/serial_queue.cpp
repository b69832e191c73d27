#include "common/async/serial_queue.h"

#include "common/async/owned_thread.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace mirel {

struct SerialQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool draining = false; // a worker thread runs and will see new work
    // The last worker started: joined by the start of the next one, which
    // comes only once it has run dry, and by the queue's end.
    std::thread worker;
};

SerialQueue::SerialQueue()
    : state_(std::make_shared<State>())
{
}

SerialQueue::~SerialQueue()
{
    std::thread worker;
    {
        std::lock_guard lock(state_->mutex);
        worker = std::move(state_->worker);
    }
    // The queue may end from its own work: its worker holds the state it
    // still reads and ends once that work returns and nothing is left.
    joinUnlessSelf(worker);
}

tl::expected<void, std::string> SerialQueue::post(std::function<void()> work)
{
    std::thread previous;
    {
        std::lock_guard lock(state_->mutex);
        state_->work.push_back(std::move(work));
        if (state_->draining)
            return {};
        try {
            std::thread started([state = state_] { drain(state); });
            previous = std::move(state_->worker);
            state_->worker = std::move(started);
        } catch (const std::system_error& error) {
            state_->work.pop_back();
            return tl::make_unexpected(std::string(error.what()));
        }
        state_->draining = true;
    }
    // It ran dry and ended, under the lock, before this post took it: the
    // join only waits for its last return.
    if (previous.joinable())
        previous.join();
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
