/*
 * Shared plumbing for the scripted fakes. A start counter kept in a locked file picks which of a
 * script's directives apply. appendToLog records lines tagged with the process id, and
 * endWhenParentGoes stops a fake whose parent has gone.
 */
#include "tests/fakes/script_support.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace mirel::fakes {

void appendToLog(const char* logVariable, const std::string& line)
{
    const char* log = std::getenv(logVariable);
    if (!log || !*log)
        return;
    // Opened for each call with O_APPEND, so lines from several fakes land whole at the end of the
    // log; if the open fails, the line is dropped.
    int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)mirel::writeAll(fd, std::to_string(::getpid()) + " " + line + "\n");
    ::close(fd);
}

int startNumber(const std::string& script)
{
    int fd = ::open((script + ".count").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    ::flock(fd, LOCK_EX);
    char buffer[32] = {};
    ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    // An empty or new file counts as 0, so the first start gets 1; a file holding 2 is rewritten
    // as 3.
    int count = (got > 0 ? std::atoi(buffer) : 0) + 1;
    std::string text = std::to_string(count);
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, text.data(), text.size(), 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return count;
}

std::vector<std::string> loadScript(const char* scriptVariable)
{
    std::vector<std::string> directives;
    const char* script = std::getenv(scriptVariable);
    if (!script || !*script)
        return directives;
    std::ifstream in(script);
    int number = startNumber(script);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("@")) {
            auto space = line.find(' ');
            // An "@" line with no space, or one meant for another start, is dropped; "@2 x" keeps
            // "x" on the second start.
            if (space == std::string::npos || std::atoi(line.c_str() + 1) != number)
                continue;
            line = line.substr(space + 1);
        }
        directives.push_back(line);
    }
    return directives;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    // Reads two hex digits for each byte and ignores an odd last digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void endWhenParentGoes()
{
    pid_t parent = ::getppid();
    std::thread([parent] {
        while (::getppid() == parent)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // _Exit skips destructors and atexit handlers.
        std::_Exit(0);
    }).detach();
}

} // namespace mirel::fakes
