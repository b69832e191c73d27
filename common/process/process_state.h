#pragma once
// A process's state as the kernel shows it in /proc, read without asking
// the process anything: a watch can tell a stopped or ended peer from one
// that merely takes its time.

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

} // namespace mirel
