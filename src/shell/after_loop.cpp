#include "src/shell/after_loop.h"

#include <mutex>
#include <utility>

namespace mirel_desktop_lib::shell {

namespace {

// One loop per process, so one place for what follows it.
std::mutex mutex;
std::function<void()> workAfterLoop;

} // namespace

void run_after_loop(std::function<void()> work)
{
    std::lock_guard lock(mutex);
    workAfterLoop = std::move(work);
}

void run_work_left_after_loop()
{
    std::function<void()> work;
    {
        std::lock_guard lock(mutex);
        work = std::exchange(workAfterLoop, nullptr);
    }
    if (work)
        work();
}

} // namespace mirel_desktop_lib::shell
