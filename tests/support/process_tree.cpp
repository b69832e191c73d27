#include "tests/support/process_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mirel::testing {

std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

std::optional<pid_t> webRendererOf(pid_t program)
{
    std::vector<pid_t> below = childrenOf(program);
    for (std::size_t next = 0; next < below.size(); ++next) {
        pid_t pid = below[next];
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The engine rewrites its title: the arguments may be parted by
        // spaces rather than nulls.
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find("QtWebEngineProcess") != std::string::npos
            && (command + " ").find(" --type=renderer ") != std::string::npos)
            return pid;
        auto children = childrenOf(pid);
        below.insert(below.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

} // namespace mirel::testing
