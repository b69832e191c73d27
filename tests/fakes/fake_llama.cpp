// Stands in for mirel-llama where a test needs replies the real service
// never gives (stalls, broken lines, an early exit) or must see the exact
// request lines. It logs to FAKE_LLAMA_LOG "<pid> start <arg1> <arg2> <cwd>"
// when it starts and "<pid> <line>" for every line it reads, before acting on
// it. It plays the script in FAKE_LLAMA_SCRIPT, one directive a line; a
// directive prefixed "@N " applies only to the N-th start (counted in
// "<script>.count"):
//   read                read one request line (end of input: exit 0)
//   send <text>         write text and "\n" in one write
//   hex <hex digits>    write these bytes in one write
//   pause <ms>          wait
//   stall               answer nothing more; read until end of input
//   exit <code>         end at once
// After the script every request line is answered {"result":{"echo":<line>}}
// (the line parsed as JSON), so later requests succeed.

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"

namespace {

void writeOut(std::string_view bytes)
{
    (void)mirel::writeAll(STDOUT_FILENO, bytes);
}

void logLine(const std::string& line)
{
    const char* log = std::getenv("FAKE_LLAMA_LOG");
    if (!log || !*log)
        return;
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
    int count = (got > 0 ? std::atoi(buffer) : 0) + 1;
    std::string text = std::to_string(count);
    (void)::ftruncate(fd, 0);
    (void)::pwrite(fd, text.data(), text.size(), 0);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return count;
}

std::vector<std::string> loadScript()
{
    std::vector<std::string> directives;
    const char* script = std::getenv("FAKE_LLAMA_SCRIPT");
    if (!script || !*script)
        return directives;
    std::ifstream in(script);
    int number = startNumber(script);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("@")) {
            auto space = line.find(' ');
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
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The next request line, logged; none at end of input.
std::optional<std::string> readRequest(mirel::LineReader& reader)
{
    auto next = reader.next();
    if (next.kind != mirel::LineReader::Kind::Line)
        return std::nullopt;
    logLine(next.text);
    return next.text;
}

} // namespace

int main(int argc, char** argv)
{
    // Like the real service: end when the desktop is gone.
    pid_t parent = ::getppid();
    std::thread([parent] {
        while (::getppid() == parent)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(0);
    }).detach();

    std::string start = "start";
    for (int i = 1; i < argc; ++i)
        start += std::string(" ") + argv[i];
    char cwd[4096] = {};
    start += std::string(" ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?");
    logLine(start);

    mirel::LineReader reader(STDIN_FILENO);
    for (const auto& line : loadScript()) {
        auto space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "read") {
            if (!readRequest(reader))
                return 0;
        } else if (verb == "send") {
            writeOut(rest + "\n");
        } else if (verb == "hex") {
            writeOut(fromHex(rest));
        } else if (verb == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        } else if (verb == "stall") {
            while (readRequest(reader)) {
            }
            return 0;
        } else if (verb == "exit") {
            std::_Exit(std::atoi(rest.c_str()));
        }
    }
    while (auto request = readRequest(reader)) {
        nlohmann::json parsed = nlohmann::json::parse(*request, nullptr, false);
        nlohmann::json echo = parsed.is_discarded() ? nlohmann::json(*request) : parsed;
        writeOut(mirel::toCompactJson({{"result", {{"echo", echo}}}}) + "\n");
    }
    return 0;
}
