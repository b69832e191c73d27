/*
 * Starts a program as a child with piped standard input and output (and standard error when
 * asked), so a test can write lines or JSON to it and read its output line by line under
 * deadlines. Output arrives in chunks through fill into stdoutBuffer_, and readLine hands out
 * whole lines while keeping any partial tail for the next call. Once fill reports the pipe's end,
 * stdoutEnded_ stops further waits. readJson and readJsonOfType are built on readLine. When the
 * start fails, process_ stays empty, and the methods below then return false or nullopt, or do
 * nothing.
 */
#include "tests/support/child_harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/json/json_lines.h"

namespace mirel::testing {

ChildHarness::ChildHarness(Options options)
{
    // A child that has ended must fail our writes, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    SpawnOptions spawn;
    spawn.executable = options.executable;
    spawn.arguments = options.arguments;
    spawn.environmentOverrides = options.environment;
    spawn.workingDirectory = options.workingDirectory;
    spawn.standardInput = StdioMode::Pipe;
    spawn.standardOutput = StdioMode::Pipe;
    // Without captureStandardError the child writes to our own standard error, so standardError()
    // has nothing to read.
    spawn.standardError = options.captureStandardError ? StdioMode::Pipe : StdioMode::Inherit;
    auto process = Process::spawn(spawn);
    // The spawn's error is kept for startError() rather than thrown, so a test can assert on
    // started() and print the reason.
    if (process)
        process_.emplace(std::move(*process));
    else
        startError_ = process.error();
}

ChildHarness::~ChildHarness() = default;

bool ChildHarness::writeRaw(std::string_view bytes)
{
    // A closed standard input gives a negative descriptor, so writing after closeInput() returns
    // false instead of writing to a stale descriptor.
    return process_ && process_->standardInput() >= 0 && writeAll(process_->standardInput(), bytes).has_value();
}

bool ChildHarness::writeLine(std::string_view line)
{
    return writeRaw(std::string(line) + "\n");
}

bool ChildHarness::writeJson(const nlohmann::json& value)
{
    return writeLine(toCompactJson(value));
}

void ChildHarness::closeInput()
{
    if (process_)
        process_->closeStandardInput();
}

// Only the pipe's end, or an error reading it, ends it: a wait that timed
// out just as a line came is no end, and the line is read next time.
ChildHarness::Fill ChildHarness::fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct pollfd watch {fd, POLLIN, 0};
    // A deadline already past gives a negative count, which is clamped to 0 so that poll only
    // checks and returns at once.
    int ready = ::poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0)
        return errno == EINTR ? Fill::TimedOut : Fill::Ended;
    if (ready == 0)
        return Fill::TimedOut;
    char chunk[65536];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ? Fill::TimedOut : Fill::Ended;
    if (got == 0)
        return Fill::Ended;
    buffer.append(chunk, static_cast<std::size_t>(got));
    return Fill::Read;
}

std::optional<std::string> ChildHarness::readLine(std::chrono::milliseconds timeout)
{
    if (!process_)
        return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // For example, a buffer holding "12\n13" yields "12" and keeps "13" until its newline
        // comes.
        if (auto newline = stdoutBuffer_.find('\n'); newline != std::string::npos) {
            std::string line = stdoutBuffer_.substr(0, newline);
            stdoutBuffer_.erase(0, newline + 1);
            return line;
        }
        // Lines already buffered are still handed out after the end, because the search above runs
        // before this check.
        if (stdoutEnded_ || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (fill(process_->standardOutput(), stdoutBuffer_, deadline) == Fill::Ended)
            stdoutEnded_ = true;
    }
}

std::optional<nlohmann::json> ChildHarness::readJson(std::chrono::milliseconds timeout)
{
    auto line = readLine(timeout);
    if (!line)
        return std::nullopt;
    // Parsing without exceptions lets a bad line fail the test through EXPECT_FALSE instead of
    // aborting it.
    auto parsed = nlohmann::json::parse(*line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << *line;
    return parsed;
}

std::optional<nlohmann::json> ChildHarness::readJsonOfType(const std::string& type, std::chrono::milliseconds timeout)
{
    // One bound for the whole wait: a program that writes other lines now
    // and then (the widget asks for its screen permission every 2 s) would
    // otherwise keep a missing line awaited for ever.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = readJson(std::max(left, std::chrono::milliseconds(0)));
        // A line that is not an object, or that lacks "type", is skipped like any other
        // non-matching line.
        if (!line || (line->is_object() && line->value("type", nlohmann::json()) == type))
            return line;
    }
}

bool ChildHarness::noMoreLines(std::chrono::milliseconds timeout)
{
    return !readLine(timeout).has_value();
}

std::optional<ExitStatus> ChildHarness::waitExit(std::chrono::milliseconds timeout)
{
    if (!process_)
        return std::nullopt;
    return process_->waitFor(timeout);
}

void ChildHarness::kill(int signal)
{
    if (process_)
        process_->sendSignal(signal);
}

std::string ChildHarness::standardError()
{
    if (process_ && process_->standardError() >= 0) {
        // With a deadline of now, fill never waits, so this drains only what is already in the
        // pipe and stops at the first empty wait.
        while (fill(process_->standardError(), stderrBuffer_, std::chrono::steady_clock::now()) == Fill::Read) {
        }
    }
    return stderrBuffer_;
}

std::filesystem::path buildDirectory()
{
    const char* dir = std::getenv("MIREL_BUILD_DIR");
    // MIREL_BINARY_DIR is used only when the environment variable is unset.
    return dir ? std::filesystem::path(dir) : std::filesystem::path(MIREL_BINARY_DIR);
}

std::filesystem::path sourceDirectory()
{
    return MIREL_SOURCE_DIR;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mirel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload means a folder that is already gone cannot throw from the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

} // namespace mirel::testing
