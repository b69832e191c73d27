/*
 * Starts a child with fork and execve, wiring each standard stream to a pipe, /dev/null or our
 * own, and reports a failure before or in exec back through a close-on-exec error pipe. Process
 * owns the pid, a pidfd where the kernel gives one, and our pipe ends. poll, waitFor and wait reap
 * the child once and cache the result in status_, which later calls and reset read. A handle
 * dropped while its child still runs kills and reaps it unless release marked it ended.
 * reapWhenEnded hands a detached child to one shared Reaper thread that polls process descriptors
 * and reaps each helper when it ends.
 */
#include "common/process/process.h"

#include "common/async/wake_fd.h"
#include "common/process/file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirel {

namespace {

// Both ends start at -1 so cleanup can close every Pipe, made or not.
struct Pipe {
    int read = -1;
    int write = -1;
};

// Setting -1 after closing lets cleanup and reset call this twice without closing a number reused
// meanwhile.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

[[nodiscard]] tl::expected<Pipe, std::string> makePipe()
{
    int fds[2];
    // O_CLOEXEC keeps these ends out of the new program; the child keeps a stream only where dup2
    // copies it onto 0, 1 or 2, since dup2 clears the flag on the copy.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    return Pipe{fds[0], fds[1]};
}

// A child that exited with 3 becomes {false, 3}; one ended by SIGKILL becomes {true, 9}.
ExitStatus decodeStatus(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

std::vector<std::string> buildEnvironment(const SpawnOptions& options)
{
    std::vector<std::string> env;
    if (options.environment) {
        env = *options.environment;
    } else {
        for (char** entry = environ; entry && *entry; ++entry)
            env.emplace_back(*entry);
    }
    // Each override drops every entry starting with KEY= and appends the new pair: with PATH=/a
    // present, overriding PATH with /b leaves a single PATH=/b at the end, and a later override of
    // the same key wins.
    for (const auto& [key, value] : options.environmentOverrides) {
        std::string prefix = key + "=";
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(prefix); });
        env.push_back(prefix + value);
    }
    return env;
}

// Older kernels lack close_range's close-on-exec flag; below this every
// descriptor is marked one by one.
constexpr int kMaxInheritedDescriptor = 65536;

// Everything below runs in the child between fork and exec: only
// async-signal-safe calls, no allocation.
[[noreturn]] void runChild(const char* path, char* const* argv, char* const* envp, const char* workingDirectory,
    int stdinFd, int stdoutFd, int stderrFd, bool stdoutToStderr, int parentDeathSignal, bool newGroup, pid_t parent,
    int errorPipe)
{
    // errno goes to the parent as raw bytes and the child exits with 127; the parent reads exactly
    // sizeof(int) to tell this from a successful exec, which closes the pipe and yields
    // end-of-file.
    auto fail = [errorPipe]() {
        int error = errno;
        ssize_t ignored = ::write(errorPipe, &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    };
    if (parentDeathSignal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, parentDeathSignal) != 0)
            fail();
        // The parent may have died before the request took effect.
        if (::getppid() != parent)
            ::_exit(0);
    }
    if (newGroup && ::setpgid(0, 0) != 0)
        fail();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    // Ignored signals and the signal mask survive execve, so every signal is set back to its
    // default action and unblocked.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Inherit mode passes -1, leaving the descriptor the child got from fork in place.
    if (stdinFd >= 0 && ::dup2(stdinFd, 0) < 0)
        fail();
    // This runs before standard error is redirected, so standard output reaches our standard error
    // even when the child's own standard error is piped.
    if (stdoutToStderr) {
        if (::dup2(2, 1) < 0)
            fail();
    } else if (stdoutFd >= 0 && ::dup2(stdoutFd, 1) < 0) {
        fail();
    }
    if (stderrFd >= 0 && ::dup2(stderrFd, 2) < 0)
        fail();
    // Libraries of ours (Qt, libcurl) open descriptors without close-on-exec;
    // the child gets its three standard streams and nothing else, so it can
    // never hold a socket, a lock or a pipe end of ours open.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Marking instead of closing keeps the error pipe writable until execve closes it on
        // success.
        for (int fd = 3; fd < kMaxInheritedDescriptor; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A failing chdir is reported to the parent the same way as a failing exec.
    if (workingDirectory && ::chdir(workingDirectory) != 0)
        fail();
    ::execve(path, argv, envp);
    // Reached only when execve failed; errno still holds its error.
    fail();
    ::_exit(127);
}

} // namespace

std::optional<std::filesystem::path> findExecutable(const std::filesystem::path& name)
{
    // A name with a slash, such as ./tool or /bin/sh, is returned as given, without checking that
    // it exists or can run.
    if (name.string().find('/') != std::string::npos)
        return name;
    const char* pathVariable = std::getenv("PATH");
    // Only an unset PATH uses this list; a set but empty PATH is one empty entry, the current
    // folder.
    std::string_view rest = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        // An empty entry, between two colons or at either end, means the current folder:
        // PATH=/bin: tries /bin/name, then ./name.
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        // Drops the folder just tried and its colon; the loop ends after the last entry, which has
        // no colon after it.
        rest.remove_prefix(colon + 1);
    }
}

tl::expected<Process, std::string> Process::spawn(const SpawnOptions& options)
{
    // The lookup keeps no errno, so any miss reports ENOENT's text.
    auto resolved = findExecutable(options.executable);
    if (!resolved)
        return tl::make_unexpected(std::string(std::strerror(ENOENT)));

    std::vector<std::string> argStrings;
    // argv[0] is the name as the caller gave it, not the resolved path.
    argStrings.push_back(options.executable.string());
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    // argv and envp are built before fork because runChild must not allocate; they point into
    // argStrings and envStrings, which must stay alive until exec.
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = buildEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = resolved->string();
    std::string workingDirectory = options.workingDirectory ? options.workingDirectory->string() : std::string();

    Pipe in, out, err, errors;
    int nullFd = -1;
    // Closes every descriptor this call opened; those handed to the Process are first swapped to
    // -1, so cleanup leaves them alone.
    auto cleanup = [&]() {
        for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write, &errors.read,
                 &errors.write, &nullFd})
            closeFd(*fd);
    };
    auto need = [&](StdioMode mode, Pipe& pipe) -> tl::expected<void, std::string> {
        if (mode == StdioMode::Pipe) {
            auto made = makePipe();
            if (!made)
                return tl::make_unexpected(made.error());
            pipe = *made;
        } else if (mode == StdioMode::Null && nullFd < 0) {
            nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        }
        return {};
    };
    // Runs for input, output and error in that order; a pipe failure closes whatever earlier
    // rounds opened.
    for (auto [mode, pipe] : {std::pair{options.standardInput, &in}, std::pair{options.standardOutput, &out},
             std::pair{options.standardError, &err}}) {
        if (auto made = need(mode, *pipe); !made) {
            cleanup();
            return tl::make_unexpected(made.error());
        }
    }
    auto errorPipe = makePipe();
    if (!errorPipe) {
        cleanup();
        return tl::make_unexpected(errorPipe.error());
    }
    errors = *errorPipe;

    // Picks what the child copies onto 0, 1 or 2: the read end for input, the write end for output
    // and error, and -1 for an inherited stream; ToStandardError is handled in runChild.
    auto childEnd = [&](StdioMode mode, int pipeEnd) {
        if (mode == StdioMode::Pipe)
            return pipeEnd;
        if (mode == StdioMode::Null)
            return nullFd;
        return -1;
    };
    int childIn = childEnd(options.standardInput, in.read);
    int childOut = childEnd(options.standardOutput, out.write);
    int childErr = childEnd(options.standardError, err.write);
    // Taken before fork so the child can compare getppid with it and notice a parent that has
    // already ended.
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        cleanup();
        return tl::make_unexpected(std::string(std::strerror(error)));
    }
    if (pid == 0) {
        runChild(path.c_str(), argv.data(), envp.data(), workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
            childIn, childOut, childErr, options.standardOutput == StdioMode::ToStandardError,
            options.parentDeathSignal, options.newProcessGroup, parent, errors.write);
    }
    // Also here: whichever of the two runs first, the group exists before
    // anyone signals it.
    if (options.newProcessGroup)
        (void)::setpgid(pid, pid);

    // Our write end must close first, or the read below would never see end-of-file after a
    // successful exec.
    closeFd(errors.write);
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(errors.read, &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    // A full int means the child failed before or in execve and has exited, so it is reaped here
    // to leave no zombie; zero bytes mean the exec succeeded.
    if (got == sizeof childError) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        cleanup();
        return tl::make_unexpected(std::string(std::strerror(childError)));
    }

    Process process;
    process.pid_ = pid;
    process.group_ = options.newProcessGroup ? pid : -1;
    // May be -1 where pidfd_open is unavailable; waitFor then sleeps in 10 ms steps, and
    // endNotifier tries the open again.
    process.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // exchange hands each of our ends to the Process and leaves -1 behind, so cleanup closes only
    // the child's ends, the error pipe and /dev/null.
    process.stdin_ = std::exchange(in.write, -1);
    process.stdout_ = std::exchange(out.read, -1);
    process.stderr_ = std::exchange(err.read, -1);
    cleanup();
    return process;
}

Process::Process(Process&& other) noexcept
{
    *this = std::move(other);
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // Kills and reaps any child this handle held before taking over the other's.
        reset();
        pid_ = std::exchange(other.pid_, -1);
        group_ = std::exchange(other.group_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        stdin_ = std::exchange(other.stdin_, -1);
        stdout_ = std::exchange(other.stdout_, -1);
        stderr_ = std::exchange(other.stderr_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Process::~Process()
{
    reset();
}

void Process::reset()
{
    // Only a child not yet reaped is killed; release sets status_ first to skip this.
    if (pid_ > 0 && !status_)
        kill();
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
    closeFd(pidfd_);
    pid_ = -1;
    group_ = -1;
}

void Process::closeStandardInput()
{
    closeFd(stdin_);
}

void Process::closeStandardOutput()
{
    closeFd(stdout_);
}

std::optional<ExitStatus> Process::poll()
{
    if (status_ || pid_ <= 0)
        return status_;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    // Zero from WNOHANG means the child still runs, and status_ stays empty.
    if (got == pid_)
        status_ = decodeStatus(status);
    else if (got < 0)
        status_ = ExitStatus{true, 0}; // reaped elsewhere; nothing more to learn
    return status_;
}

std::optional<ExitStatus> Process::waitFor(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto status = poll())
            return status;
        // Recomputed each round, because poll can return early on a signal or a wake before the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // A pidfd becomes readable when the child ends, so the wait sleeps until then or the
        // deadline; without one it checks every 10 ms.
        if (pidfd_ >= 0) {
            struct pollfd watch {pidfd_, POLLIN, 0};
            ::poll(&watch, 1, static_cast<int>(left.count()));
        } else {
            ::usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 10) * 1000));
        }
    }
}

ExitStatus Process::wait()
{
    // Returns the cached status, or a default {false, 0} for a handle that holds no child.
    if (status_ || pid_ <= 0)
        return status_.value_or(ExitStatus{});
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    status_ = got == pid_ ? decodeStatus(status) : ExitStatus{true, 0};
    return *status_;
}

tl::expected<int, std::string> Process::endNotifier() const
{
    // ESRCH for a handle with no child or one already reaped, whose pid may by then name another
    // process.
    if (pid_ <= 0 || status_)
        return tl::make_unexpected(std::string(std::strerror(ESRCH)));
    // A process descriptor names this process only, never a later one
    // given the same number.
    int fd = pidfd_ >= 0 ? ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0) : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0)
        return tl::make_unexpected(std::string(std::strerror(errno)));
    return fd;
}

bool Process::sendSignal(int signal)
{
    if (pid_ <= 0 || status_)
        return false;
    // Refused once reaped, since the pid could by then belong to an unrelated process.
    return ::kill(pid_, signal) == 0;
}

bool Process::signalGroup(int signal)
{
    if (group_ <= 0)
        return false;
    return ::kill(-group_, signal) == 0;
}

ExitStatus Process::kill()
{
    sendSignal(SIGKILL);
    // Blocks in wait until the killed child is reaped.
    return wait();
}

void Process::release()
{
    // Marking the child ended makes reset skip the kill while still closing our descriptors.
    status_ = ExitStatus{};
    reset();
}

namespace {

// The one thread that reaps the helpers nobody waits for. It sleeps in a
// poll on their process descriptors and on a wake descriptor for a new
// helper; the reaper's end (at the process's end) stops and joins it, and
// leaves helpers still running to init, unkilled.
class Reaper {
public:
    static Reaper& shared()
    {
        // A function-local static is built on first use, once even with concurrent callers, and
        // destroyed at program exit.
        static Reaper reaper;
        return reaper;
    }

    ~Reaper()
    {
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable())
                return;
            // Stop is requested under the lock, but wake and join come after it is released,
            // because run takes the same lock each round.
            thread_.request_stop();
        }
        wake_->wake();
        thread_.join();
        // Helpers still running are released so that the Process destructor does not kill them.
        for (auto& child : children_)
            child.process.release();
    }

    // False when the helper cannot be watched; it is released then.
    bool adopt(Process& child)
    {
        std::lock_guard lock(mutex_);
        // The wake descriptor is created on the first adopt and kept for the reaper's life.
        if (!wake_) {
            auto created = WakeFd::create();
            if (!created)
                return false;
            wake_.emplace(std::move(*created));
        }
        // Taken while the handle still owns the pid, before it is moved into the list.
        auto ended = child.endNotifier();
        if (!ended)
            return false;
        if (!thread_.joinable()) {
            // jthread's constructor throws system_error when no thread can be started; the
            // duplicated descriptor is closed and the caller releases the child.
            try {
                thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
            } catch (const std::system_error&) {
                ::close(*ended);
                return false;
            }
        }
        // Moving leaves the passed handle with pid -1, so its destructor kills nothing.
        children_.push_back({std::move(child), std::make_unique<FileDescriptor>(*ended)});
        // Wakes run so that it rebuilds its poll list with the new descriptor.
        wake_->wake();
        return true;
    }

private:
    struct Child {
        Process process;
        std::unique_ptr<FileDescriptor> ended;
    };

    void run(std::stop_token stop)
    {
        std::vector<pollfd> watched;
        while (!stop.stop_requested()) {
            {
                std::lock_guard lock(mutex_);
                // Cleared under the lock before the list is rebuilt; adopt cannot run meanwhile,
                // so a helper added afterwards wakes the next poll.
                wake_->clear();
                // A helper whose descriptor is readable has ended: reaped
                // here, once, and forgotten.
                std::erase_if(children_, [](Child& child) { return child.process.poll().has_value(); });
                // Slot 0 is always the wake descriptor; the rest follow the order of children_.
                watched.assign(1, pollfd{wake_->fd(), POLLIN, 0});
                for (const auto& child : children_)
                    watched.push_back({child.ended->get(), POLLIN, 0});
            }
            // Each descriptor stays open while its helper is in the list,
            // and only this thread takes helpers out.
            (void)::poll(watched.data(), watched.size(), -1);
        }
    }

    std::mutex mutex_;
    std::optional<WakeFd> wake_;
    std::vector<Child> children_;
    std::jthread thread_;
};

} // namespace

// The caller's Process is moved into this parameter; when adopt fails, release keeps the
// destructor from killing the helper.
void reapWhenEnded(Process child)
{
    if (!Reaper::shared().adopt(child))
        child.release();
}

} // namespace mirel
