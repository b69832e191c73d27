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
#include "tests/fakes/script_support.h"

namespace {

void writeOut(std::string_view bytes)
{
    (void)mirel::writeAll(STDOUT_FILENO, bytes);
}

void logLine(const std::string& line)
{
    mirel::fakes::appendToLog("FAKE_LLAMA_LOG", line);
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
    mirel::fakes::endWhenParentGoes();

    std::string start = "start";
    for (int i = 1; i < argc; ++i)
        start += std::string(" ") + argv[i];
    char cwd[4096] = {};
    start += std::string(" ") + (::getcwd(cwd, sizeof cwd) ? cwd : "?");
    logLine(start);

    mirel::LineReader reader(STDIN_FILENO);
    for (const auto& line : mirel::fakes::loadScript("FAKE_LLAMA_SCRIPT")) {
        auto space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "read") {
            if (!readRequest(reader))
                return 0;
        } else if (verb == "send") {
            writeOut(rest + "\n");
        } else if (verb == "hex") {
            writeOut(mirel::fakes::fromHex(rest));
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
