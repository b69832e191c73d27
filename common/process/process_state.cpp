#include "common/process/process_state.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/process/file_descriptor.h"

namespace mirel {

namespace {

// A line of /proc/<pid>/stat is short: the state sits near its start, and
// the whole line within a kilobyte (its name is at most 16 bytes).
constexpr std::size_t kStatHeadBytes = 512;
constexpr std::size_t kStatBytes = 1024;

// The fields after the process's name: "pid (name) state ppid ...". The
// name may hold anything, a ")" and spaces too, so they start after the
// last ")". Empty when there is none.
std::string_view fieldsAfterName(std::string_view stat)
{
    auto close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size() || stat[close + 1] != ' ')
        return {};
    return stat.substr(close + 2);
}

// The `index`-th field (from 0) of space-separated `fields`.
std::string_view field(std::string_view fields, std::size_t index)
{
    for (;;) {
        auto space = fields.find(' ');
        if (index == 0)
            return fields.substr(0, space);
        if (space == std::string_view::npos)
            return {};
        fields.remove_prefix(space + 1);
        --index;
    }
}

std::optional<std::uint64_t> number(std::string_view text)
{
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

struct Read {
    std::string text;
    int error = 0; // errno of the open or the read; 0: read
};

// Up to `bytes` of a /proc file, in one read, as the kernel makes it.
Read readProcFile(const std::string& path, std::size_t bytes)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return {{}, errno};
    std::string text(bytes, '\0');
    ssize_t got;
    do {
        got = ::read(file.get(), text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return {{}, errno};
    text.resize(static_cast<std::size_t>(got));
    return {std::move(text), 0};
}

std::string procPath(pid_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

} // namespace

ProcessState processState(pid_t pid)
{
    if (pid <= 0)
        return ProcessState::Ended;
    auto stat = readProcFile(procPath(pid, "stat"), kStatHeadBytes);
    // Only a process that is not there is known to have ended; any other
    // failure (no descriptor left, no /proc) says nothing about it.
    if (stat.error != 0)
        return stat.error == ENOENT || stat.error == ESRCH ? ProcessState::Ended : ProcessState::Running;
    auto fields = fieldsAfterName(stat.text);
    if (fields.empty())
        return ProcessState::Running;
    switch (fields[0]) {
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

std::optional<ProcessProgress> parseProcessProgress(std::string_view stat, std::string_view schedstat)
{
    auto fields = fieldsAfterName(stat);
    auto state = field(fields, 0);
    // The major faults are the stat line's 12th field, the 10th after the name.
    auto majorFaults = number(field(fields, 9));
    auto onProcessor = number(field(schedstat, 0));
    auto waited = number(field(schedstat, 1));
    // Nanoseconds beyond what a duration holds (292 years) are no kernel's.
    constexpr auto longest = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count());
    if (state.size() != 1 || !majorFaults || !onProcessor || !waited || *onProcessor > longest || *waited > longest)
        return std::nullopt;
    ProcessProgress progress;
    progress.state = state[0];
    progress.onProcessor = std::chrono::nanoseconds(*onProcessor);
    progress.waitedForProcessor = std::chrono::nanoseconds(*waited);
    progress.majorFaults = *majorFaults;
    return progress;
}

std::optional<ProcessProgress> processProgress(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto stat = readProcFile(procPath(pid, "stat"), kStatBytes);
    if (stat.error != 0)
        return std::nullopt;
    auto schedstat = readProcFile(procPath(pid, "schedstat"), kStatHeadBytes);
    if (schedstat.error != 0)
        return std::nullopt;
    return parseProcessProgress(stat.text, schedstat.text);
}

} // namespace mirel
