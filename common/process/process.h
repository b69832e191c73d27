#pragma once
// Child processes with piped standard streams. A child is started from one
// options struct, polled without blocking, waited for with a time-out,
// signalled, and reaped; a child still running when its handle goes away is
// killed and reaped unless it was released.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace mirel {

enum class StdioMode {
    Inherit,
    Pipe,
    Null,
    ToStandardError, // standard output only: the child writes into our standard error
};

struct SpawnOptions {
    std::filesystem::path executable; // a path, or a bare name looked up in PATH
    std::vector<std::string> arguments; // without the program name
    std::optional<std::vector<std::string>> environment; // whole environment ("KEY=value"); none: ours
    std::vector<std::pair<std::string, std::string>> environmentOverrides; // set on top of either
    std::optional<std::filesystem::path> workingDirectory;
    StdioMode standardInput = StdioMode::Inherit;
    StdioMode standardOutput = StdioMode::Inherit;
    StdioMode standardError = StdioMode::Inherit;
    // The kernel sends this signal to the child when the thread that started
    // it ends (the process, for a single-threaded parent). 0: none.
    int parentDeathSignal = 0;
    // The child leads a process group of its own, so that it and whatever
    // it starts can be ended together (`signalGroup`).
    bool newProcessGroup = false;
};

struct ExitStatus {
    bool signaled = false;
    int code = 0; // the exit code, or the signal number when signaled

    bool exitedWith(int expected) const { return !signaled && code == expected; }
};

class Process {
public:
    // Fails with the system's error text alone ("No such file or directory"):
    // each caller's own sentence says what could not be started.
    [[nodiscard]] static tl::expected<Process, std::string> spawn(const SpawnOptions& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    pid_t pid() const { return pid_; }
    // Our ends of the pipes, -1 for a stream that is not piped. Close-on-exec.
    int standardInput() const { return stdin_; }
    int standardOutput() const { return stdout_; }
    int standardError() const { return stderr_; }
    void closeStandardInput();
    void closeStandardOutput();

    // The exit status once the child has ended (reaping it), none while it runs.
    std::optional<ExitStatus> poll();
    // Waits at most `timeout`; none while the child still runs.
    std::optional<ExitStatus> waitFor(std::chrono::milliseconds timeout);
    ExitStatus wait();
    bool isRunning() { return !poll().has_value(); }
    // A descriptor of the caller's own (close-on-exec) that becomes readable
    // once the child has ended, whoever reaps it: for a thread that waits for
    // the end without holding this handle. Fails with the system's text, also
    // for a child already reaped.
    [[nodiscard]] tl::expected<int, std::string> endNotifier() const;

    // Sends `signal` to a child that has not been reaped yet.
    bool sendSignal(int signal);
    // Sends `signal` to the child's process group (started with
    // `newProcessGroup`), also once the child itself has been reaped.
    bool signalGroup(int signal);
    // SIGKILL, then reap.
    ExitStatus kill();
    // Forget the child without killing it (it is reaped by nobody but init
    // once we end); for helpers started detached.
    void release();

private:
    Process() = default;
    void reset();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::optional<ExitStatus> status_;
    pid_t group_ = -1;
};

// Leaves a helper that is started and not waited for (an opener that hands
// a path to another program and ends) to the process's one reaper thread,
// which reaps it once it has ended, so that it does not linger as a zombie.
// Without a reaper for it, it is released instead: reaped by init once we
// end, as is a helper still running when the reaper ends with the process.
void reapWhenEnded(Process child);

// The full path of `name` in PATH (or `name` itself when it holds a slash).
std::optional<std::filesystem::path> findExecutable(const std::filesystem::path& name);

} // namespace mirel
