#pragma once
// The asynchronous runtime of the shell: tasks run on a bounded set of worker
// threads that the runtime owns, in two lanes so that long tasks (a chat turn
// awaiting the model, a download, a wait for the user or the widget) never
// hold up the quick ones (a status, a catalog). Workers start on demand up to
// each lane's bound; more tasks than that wait in the lane's queue, in order.
// Tasks wait with stop tokens or deadlines, never unbounded, so the runtime's
// end, which joins every worker, comes in bounded time.

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

class TaskRuntime {
public:
    enum class Lane { Quick, Long };
    struct Bounds {
        std::size_t quickWorkers = 4;
        // A chat turn, a download and the idle watcher at once, with room.
        std::size_t longWorkers = 16;
    };

    TaskRuntime() : TaskRuntime(Bounds{}) {}
    explicit TaskRuntime(Bounds bounds);
    // Asks tasks to stop, drops those not started and joins every worker.
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Runs `task` on a worker of `lane`; fails with the system's text when
    // the lane has no worker and none can be created, or once the runtime
    // is ending.
    [[nodiscard]] tl::expected<void, std::string> spawn(std::function<void()> task, Lane lane = Lane::Quick);

    // Requested when the runtime ends: a task that runs for the rest of the
    // process waits on it.
    std::stop_token stop_token() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirel_desktop_lib::shell
