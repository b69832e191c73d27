/*
 * Starves a process of processor time without cgroups. The last processor this process may use is
 * found, busy shell loops are spawned and pinned to it at SCHED_OTHER, and then every thread
 * listed under /proc/<pid>/task is pinned to the same processor at SCHED_IDLE. Any failing step
 * comes back as a sentence, and loops already spawned are dropped with the local vector. letGo
 * clears the loops and puts the threads back on every processor this process may use at
 * SCHED_OTHER; once the loops are gone it does nothing.
 */
#include "tests/support/starved_process.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <utility>

namespace mirel::testing {

namespace {

// The processors this process may run on.
tl::expected<cpu_set_t, std::string> allowedProcessors()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return tl::make_unexpected(std::string("sched_getaffinity: ") + std::strerror(errno));
    return allowed;
}

// The last of them: the loops and the starved process share it.
tl::expected<cpu_set_t, std::string> lastProcessor()
{
    auto allowed = allowedProcessors();
    if (!allowed)
        return allowed;
    // Scanning down from CPU_SETSIZE - 1 picks the highest-numbered allowed processor: allowed {0,
    // 1, 2, 3} gives a set holding 3 alone.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &*allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            return one;
        }
    }
    // Reached only when the affinity mask came back with no processor in it.
    return tl::make_unexpected(std::string("no processor allowed"));
}

// The errno of the first call that fails; 0 when both succeed.
int place(pid_t thread, const cpu_set_t& processors, int policy)
{
    // Zeroed: SCHED_OTHER and SCHED_IDLE both take priority 0. With || short-circuiting, errno is
    // that of the first call that failed.
    struct sched_param priority {};
    if (::sched_setaffinity(thread, sizeof processors, &processors) != 0
        || ::sched_setscheduler(thread, policy, &priority) != 0)
        return errno;
    return 0;
}

// Every thread of `pid`; a thread that ends meanwhile is passed over.
tl::expected<void, std::string> placeThreads(pid_t pid, const cpu_set_t& processors, int policy)
{
    std::error_code error;
    // Each entry names a thread id. The error_code form keeps a missing folder (the process gone)
    // from throwing; it is reported after the loop.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        int failed = place(static_cast<pid_t>(std::stol(task.path().filename())), processors, policy);
        // ESRCH means the thread ended between listing and placing, so it is passed over.
        if (failed != 0 && failed != ESRCH)
            return tl::make_unexpected("placing a thread of " + std::to_string(pid) + ": " + std::strerror(failed));
    }
    if (error)
        return tl::make_unexpected("the threads of " + std::to_string(pid) + ": " + error.message());
    return {};
}

} // namespace

tl::expected<StarvedProcess, std::string> StarvedProcess::starve(pid_t pid, int loops)
{
    auto processor = lastProcessor();
    if (!processor)
        return tl::make_unexpected(processor.error());
    std::vector<Process> busy;
    for (int i = 0; i < loops; ++i) {
        SpawnOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", "while :; do :; done"};
        auto loop = Process::spawn(options);
        if (!loop)
            return tl::make_unexpected(loop.error());
        // Ordinary-policy loops on the same processor outweigh idle-policy threads, so the starved
        // process gets only what they leave.
        if (int failed = place(loop->pid(), *processor, SCHED_OTHER); failed != 0)
            return tl::make_unexpected(std::string("placing a busy loop: ") + std::strerror(failed));
        busy.push_back(std::move(*loop));
    }
    // Placed only after every loop is running and pinned, so the process competes with all of them
    // from the start.
    if (auto placed = placeThreads(pid, *processor, SCHED_IDLE); !placed)
        return tl::make_unexpected(placed.error());
    return StarvedProcess(pid, std::move(busy));
}

void StarvedProcess::letGo()
{
    // Without loops there is nothing to undo, as after an earlier call; the destructor calls this
    // again.
    if (loops_.empty())
        return;
    loops_.clear(); // killed and reaped
    // The threads go back only when the affinity can be read, and failures are ignored, because
    // leaving SCHED_IDLE may be refused.
    if (auto allowed = allowedProcessors())
        (void)placeThreads(pid_, *allowed, SCHED_OTHER);
}

} // namespace mirel::testing
