/*
 * Reads process facts from /proc: who a process's children are, its environment, its mapped files,
 * its state, processor time and memory. Everything goes through statFields or a single /proc file
 * per call, so a process that ends between listing and reading is skipped or yields an empty
 * value.
 */
#include "tests/support/process_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace mirel::testing {
namespace {

std::filesystem::path procOf(pid_t pid)
{
    return std::filesystem::path("/proc") / std::to_string(pid);
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Only /proc entries with all-digit names are processes.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The fields of /proc/<pid>/stat after the name, from the state on (field 3
// of the manual page is the first); none when the process is gone.
std::optional<std::vector<std::string>> statFields(pid_t pid)
{
    std::ifstream stat(procOf(pid) / "stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // "pid (name) state ppid …": the name may hold spaces and parentheses.
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skipping ") " makes index 0 the state (field 3), so field n is found at index n-3.
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), {}};
    return fields;
}

} // namespace

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    for (pid_t candidate : allProcesses()) {
        auto fields = statFields(candidate);
        // Index 1 is the parent pid (field 4).
        if (fields && fields->size() > 1 && std::stol((*fields)[1]) == pid)
            children.push_back(candidate);
    }
    return children;
}

std::vector<pid_t> processesWithEnvironment(const std::string& entry)
{
    std::vector<pid_t> found;
    for (pid_t pid : allProcesses()) {
        // An environ file that cannot be read (another user's process, or one already gone) gives
        // an empty list and no match.
        auto environment = environmentOf(pid);
        if (std::find(environment.begin(), environment.end(), entry) != environment.end())
            found.push_back(pid);
    }
    return found;
}

std::vector<std::string> environmentOf(pid_t pid)
{
    std::vector<std::string> environment;
    std::ifstream environ(procOf(pid) / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');)
        environment.push_back(variable);
    return environment;
}

std::set<std::string> mappedFiles(pid_t pid)
{
    std::set<std::string> files;
    std::ifstream maps(procOf(pid) / "maps");
    // "start-end perms offset device inode path": the path, where there is
    // one, is all that follows the inode.
    for (std::string line; std::getline(maps, line);) {
        // None of the fields before the path hold a slash, so the first one starts the path;
        // anonymous maps such as "[heap]" have none and are left out.
        auto slash = line.find('/');
        if (slash != std::string::npos)
            files.insert(line.substr(slash));
    }
    return files;
}

std::vector<std::string> glDriverFiles(pid_t pid)
{
    std::vector<std::string> found;
    for (const auto& file : mappedFiles(pid)) {
        for (const char* piece : {"libGLX_mesa", "libEGL_mesa", "libLLVM", "_dri.so", "xcbglintegrations"}) {
            if (file.find(piece) != std::string::npos) {
                // The break keeps a file that matches several pieces from being listed more than
                // once.
                found.push_back(file);
                break;
            }
        }
    }
    return found;
}

std::string processName(pid_t pid)
{
    std::ifstream comm(procOf(pid) / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::filesystem::path executableOf(pid_t pid)
{
    std::error_code error;
    return std::filesystem::read_symlink(procOf(pid) / "exe", error);
}

bool isRunning(pid_t pid)
{
    auto fields = statFields(pid);
    // Z is a zombie and X a dead process; either counts as ended.
    return fields && !fields->empty() && (*fields)[0] != "Z" && (*fields)[0] != "X";
}

std::optional<double> processorSeconds(pid_t pid)
{
    auto fields = statFields(pid);
    // utime and stime are fields 14 and 15, counted in clock ticks.
    if (!fields || fields->size() < 13)
        return std::nullopt;
    // Indexes 11 and 12 are utime and stime; at 100 ticks per second, 250 ticks give 2.5 s.
    double ticks = std::stod((*fields)[11]) + std::stod((*fields)[12]);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

std::optional<std::size_t> residentBytes(pid_t pid)
{
    std::ifstream statm(procOf(pid) / "statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident))
        return std::nullopt;
    // statm's second number counts pages: 1000 pages of 4096 bytes give 4,096,000.
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

std::optional<pid_t> webRendererOf(pid_t program)
{
    std::vector<pid_t> below = childrenOf(program);
    // A breadth-first walk over a list that grows as it goes; it indexes the list instead of
    // iterating, since insert may reallocate.
    for (std::size_t next = 0; next < below.size(); ++next) {
        pid_t pid = below[next];
        std::ifstream in(procOf(pid) / "cmdline");
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The engine rewrites its title: the arguments may be parted by
        // spaces rather than nulls.
        std::replace(command.begin(), command.end(), '\0', ' ');
        // The trailing space lets " --type=renderer " match even when it is the last argument.
        if (command.find("QtWebEngineProcess") != std::string::npos
            && (command + " ").find(" --type=renderer ") != std::string::npos)
            return pid;
        auto children = childrenOf(pid);
        below.insert(below.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

} // namespace mirel::testing
