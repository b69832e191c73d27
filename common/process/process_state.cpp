#include "common/process/process_state.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/process/file_descriptor.h"

namespace mirel {

namespace {

// A line of /proc/<pid>/stat is short: the state sits near its start.
constexpr std::size_t kStatHeadBytes = 512;

} // namespace

ProcessState processState(pid_t pid)
{
    if (pid <= 0)
        return ProcessState::Ended;
    FileDescriptor stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    // Only a process that is not there is known to have ended; any other
    // failure (no descriptor left, no /proc) says nothing about it.
    if (stat.get() < 0)
        return errno == ENOENT || errno == ESRCH ? ProcessState::Ended : ProcessState::Running;
    std::string head(kStatHeadBytes, '\0');
    ssize_t got;
    do {
        got = ::read(stat.get(), head.data(), head.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return errno == ESRCH ? ProcessState::Ended : ProcessState::Running;
    head.resize(static_cast<std::size_t>(got));
    // "pid (name) state ...": the name may hold anything, a ")" too, so the
    // state is the field after the last one.
    auto close = head.rfind(')');
    if (close == std::string::npos || close + 2 >= head.size())
        return ProcessState::Running;
    switch (head[close + 2]) {
    case 'T':
    case 't':
        return ProcessState::Stopped;
    case 'Z':
    case 'X':
    case 'x':
        return ProcessState::Ended;
    default:
        return ProcessState::Running;
    }
}

} // namespace mirel
