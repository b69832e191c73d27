#pragma once
// A process's state as the kernel shows it in /proc, read without asking
// the process anything: a watch can tell a stopped or ended peer from one
// that merely takes its time, and one stuck on its own from one that the
// machine keeps waiting.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace mirel {

enum class ProcessState {
    // Runnable, asleep, or waiting on a disk: whatever it does, it may still answer.
    Running,
    // Stopped by a signal (kill -STOP, a terminal's ^Z) or held by a
    // tracer: it answers nothing until it is let go.
    Stopped,
    // Ended (a zombie that nobody has reaped yet), or no such process.
    Ended,
};

ProcessState processState(pid_t pid);

// How a process's main thread gets on, as counted by the kernel since it
// started: what it does now, how long it has run on a processor and how
// long it has waited, runnable, for one; and the page faults of the whole
// process that waited for the disk (swap included).
struct ProcessProgress {
    // The kernel's letter: R runnable, S asleep, D waiting uninterruptibly
    // (a disk, memory being reclaimed), T or t stopped, Z or X ended.
    char state = 0;
    std::chrono::nanoseconds onProcessor{0};
    std::chrono::nanoseconds waitedForProcessor{0};
    std::uint64_t majorFaults = 0;
};

// From the texts of /proc/<pid>/stat and /proc/<pid>/schedstat; none when
// either is not as the kernel writes it.
[[nodiscard]] std::optional<ProcessProgress> parseProcessProgress(std::string_view stat, std::string_view schedstat);
// None when the process is gone, or its files cannot be read (a kernel
// without scheduler statistics among them).
[[nodiscard]] std::optional<ProcessProgress> processProgress(pid_t pid);

} // namespace mirel
