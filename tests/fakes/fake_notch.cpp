// Stands in for mirel-notch in whole-program tests. It reports every line it
// reads on its standard input: as {"type":"fake-read","line":...,"pid":N} on
// its output (unless FAKE_NOTCH_ECHO=0) and as "<pid> <line>" in the file
// FAKE_NOTCH_LOG, and announces itself with {"type":"fake-started","pid":N}.
// It plays the script in FAKE_NOTCH_SCRIPT, one directive a line; a directive
// prefixed "@N " applies only to the N-th start (counted in "<script>.count"):
//   send <text>         write text and "\n" in one write
//   hex <hex digits>    write these bytes in one write
//   pause <ms>          wait
//   await-file <path>   wait until the file exists (the test's cue, to
//                       act at once on something only the test sees)
//   spin-until-file <path>
//                       busy on the main thread until the file exists:
//                       runnable throughout, as a widget caught in a loop
//   await <text>        wait until an input line holding text has been read
//   await-next <text>   the same, among the lines read after the one the
//                       last await matched
//   answer <n> <text> <json>
//                       wait for the n-th input line holding text, then write
//                       json with its "id" set to that line's "id" (or its
//                       "review"."id")
//   flood <n> <text>    write text and "\n" n times, in large writes
//   exit <code>         end at once
//   close-input         (first directive only) close standard input unread,
//                       so that writes to us fail while we still run
//   read-later          (first directive only) leave standard input open but
//                       unread until the script has been played: with a long
//                       pause after it, a widget that has stopped reading
// After the script it reads until end of input and exits with 0.

#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"
#include "tests/fakes/script_support.h"

namespace {

std::mutex outputMutex;
std::mutex inputMutex;
std::condition_variable inputChanged;
std::vector<std::string> linesRead;
bool inputEnded = false;
std::size_t afterLastAwait = 0; // under inputMutex: where await-next starts

void writeOut(std::string_view bytes)
{
    std::lock_guard lock(outputMutex);
    (void)mirel::writeAll(STDOUT_FILENO, bytes);
}

void logLine(const std::string& line)
{
    mirel::fakes::appendToLog("FAKE_NOTCH_LOG", line);
}

bool echoOn()
{
    const char* echo = std::getenv("FAKE_NOTCH_ECHO");
    return !echo || std::string(echo) != "0";
}

void readInput()
{
    mirel::LineReader reader(STDIN_FILENO);
    for (;;) {
        auto next = reader.next();
        if (next.kind != mirel::LineReader::Kind::Line)
            break;
        logLine(next.text);
        if (echoOn()) {
            nlohmann::json report = {{"type", "fake-read"}, {"pid", ::getpid()}, {"line", next.text}};
            writeOut(mirel::toCompactJson(report) + "\n");
        }
        std::lock_guard lock(inputMutex);
        linesRead.push_back(next.text);
        inputChanged.notify_all();
    }
    std::lock_guard lock(inputMutex);
    inputEnded = true;
    inputChanged.notify_all();
}

void play(const std::vector<std::string>& directives)
{
    for (const auto& line : directives) {
        auto space = line.find(' ');
        std::string verb = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "send") {
            writeOut(rest + "\n");
        } else if (verb == "hex") {
            writeOut(mirel::fakes::fromHex(rest));
        } else if (verb == "pause") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
        } else if (verb == "await-file") {
            // Polled often: the cue must be acted on within a millisecond or two.
            std::error_code error;
            while (!std::filesystem::exists(rest, error))
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        } else if (verb == "spin-until-file") {
            std::error_code error;
            while (!std::filesystem::exists(rest, error)) {
            }
        } else if (verb == "await" || verb == "await-next") {
            std::unique_lock lock(inputMutex);
            std::size_t seen = verb == "await" ? 0 : afterLastAwait;
            bool found = false;
            inputChanged.wait(lock, [&] {
                for (; seen < linesRead.size(); ++seen) {
                    if (linesRead[seen].find(rest) != std::string::npos) {
                        found = true;
                        return true;
                    }
                }
                return inputEnded;
            });
            if (!found)
                std::_Exit(0);
            afterLastAwait = seen + 1;
        } else if (verb == "answer") {
            auto first = rest.find(' ');
            auto second = rest.find(' ', first + 1);
            std::size_t wanted = std::strtoul(rest.substr(0, first).c_str(), nullptr, 10);
            std::string text = rest.substr(first + 1, second - first - 1);
            nlohmann::json reply = nlohmann::json::parse(rest.substr(second + 1), nullptr, false);
            std::unique_lock lock(inputMutex);
            std::optional<std::string> matched;
            inputChanged.wait(lock, [&] {
                std::size_t found = 0;
                for (const auto& read : linesRead) {
                    if (read.find(text) != std::string::npos && ++found == wanted) {
                        matched = read;
                        return true;
                    }
                }
                return inputEnded;
            });
            if (!matched)
                std::_Exit(0);
            lock.unlock();
            nlohmann::json request = nlohmann::json::parse(*matched, nullptr, false);
            if (request.is_object() && request.contains("id"))
                reply["id"] = request["id"];
            // A review names itself inside its "review" object.
            else if (request.is_object() && request.contains("review") && request["review"].is_object()
                && request["review"].contains("id"))
                reply["id"] = request["review"]["id"];
            writeOut(mirel::toCompactJson(reply) + "\n");
        } else if (verb == "flood") {
            auto gap = rest.find(' ');
            long count = std::atol(rest.substr(0, gap).c_str());
            std::string text = rest.substr(gap + 1) + "\n";
            std::string batch;
            for (long i = 0; i < count; ++i) {
                batch += text;
                if (batch.size() >= 64 * 1024) {
                    writeOut(batch);
                    batch.clear();
                }
            }
            writeOut(batch);
        } else if (verb == "exit") {
            std::_Exit(std::atoi(rest.c_str()));
        }
    }
}

} // namespace

int main()
{
    mirel::fakes::endWhenParentGoes();
    auto directives = mirel::fakes::loadScript("FAKE_NOTCH_SCRIPT");
    std::string first = directives.empty() ? "" : directives.front();
    std::thread reader;
    if (first == "close-input")
        ::close(STDIN_FILENO);
    else if (first != "read-later")
        reader = std::thread(readInput);
    if (echoOn())
        writeOut(mirel::toCompactJson({{"type", "fake-started"}, {"pid", ::getpid()}}) + "\n");
    logLine("start");
    play(directives);
    if (first == "read-later")
        readInput();
    if (reader.joinable())
        reader.join();
    return 0;
}
