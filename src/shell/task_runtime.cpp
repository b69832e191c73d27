#include "src/shell/task_runtime.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/async/owned_thread.h"
#include "common/json/json_lines.h"

namespace mirel_desktop_lib::shell {

namespace {

struct LaneQueue {
    std::size_t bound = 0;
    std::deque<std::function<void()>> waiting;
    std::vector<std::thread> workers;
    std::size_t idle = 0; // workers waiting for a task
};

void run_guarded(const std::function<void()>& task)
{
    // Nothing may escape a task: an exception would end the process.
    try {
        task();
    } catch (const std::exception& error) {
        (void)mirel::writeAll(STDERR_FILENO, std::string("task failed: ") + error.what() + "\n");
    } catch (...) {
        (void)mirel::writeAll(STDERR_FILENO, "task failed\n");
    }
}

} // namespace

// Shared with the workers: the last task's closure may hold the very object
// that owns the runtime, so a worker may outlive it by a few instructions.
struct TaskRuntime::State {
    std::mutex mutex;
    std::condition_variable work;
    std::array<LaneQueue, 2> lanes;
    std::stop_source stop;

    static void serve(const std::shared_ptr<State>& state, LaneQueue& lane)
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(state->mutex);
                ++lane.idle;
                state->work.wait(lock, [&] { return state->stop.stop_requested() || !lane.waiting.empty(); });
                --lane.idle;
                if (state->stop.stop_requested())
                    return;
                task = std::move(lane.waiting.front());
                lane.waiting.pop_front();
            }
            run_guarded(task);
            // Destroyed here, outside the lock: it may end the runtime's owner.
            task = nullptr;
        }
    }
};

TaskRuntime::TaskRuntime(Bounds bounds)
    : state_(std::make_shared<State>())
{
    state_->lanes[static_cast<std::size_t>(Lane::Quick)].bound = bounds.quickWorkers;
    state_->lanes[static_cast<std::size_t>(Lane::Long)].bound = bounds.longWorkers;
}

TaskRuntime::~TaskRuntime()
{
    std::vector<std::thread> workers;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop.request_stop();
        for (auto& lane : state_->lanes) {
            for (auto& worker : lane.workers)
                workers.push_back(std::move(worker));
            for (auto& task : lane.waiting)
                dropped.push_back(std::move(task));
            lane.workers.clear();
            lane.waiting.clear();
        }
        state_->work.notify_all();
    }
    // Tasks that never started go unrun; their closures (and the answers
    // they hold) are released here, outside the lock.
    dropped.clear();
    // The owner may end from a worker's last task: that worker holds the
    // state it still reads and ends as soon as it returns to its loop, which
    // sees the stop request.
    for (auto& worker : workers)
        mirel::joinUnlessSelf(worker);
}

tl::expected<void, std::string> TaskRuntime::spawn(std::function<void()> task, Lane lane)
{
    std::lock_guard lock(state_->mutex);
    if (state_->stop.stop_requested())
        return tl::make_unexpected(std::string(std::strerror(ECANCELED)));
    LaneQueue& queue = state_->lanes[static_cast<std::size_t>(lane)];
    // A worker is started for a task no idle worker will take, while the
    // lane is under its bound.
    bool start = queue.idle <= queue.waiting.size() && queue.workers.size() < queue.bound;
    if (start) {
        try {
            queue.workers.emplace_back([state = state_, &queue] { State::serve(state, queue); });
        } catch (const std::system_error& error) {
            if (queue.workers.empty())
                return tl::make_unexpected(std::string(error.what()));
            // The lane's workers take it in turn.
        }
    }
    queue.waiting.push_back(std::move(task));
    state_->work.notify_all();
    return {};
}

std::stop_token TaskRuntime::stop_token() const
{
    return state_->stop.get_token();
}

} // namespace mirel_desktop_lib::shell
