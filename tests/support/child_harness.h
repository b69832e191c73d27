#pragma once
// Drives a whole program through its standard streams: start it, write
// lines, read lines with a deadline, and collect its exit status.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/process/process.h"

namespace mirel::testing {

class ChildHarness {
public:
    struct Options {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment; // added to ours
        std::optional<std::filesystem::path> workingDirectory;
        bool captureStandardError = false;
    };

    explicit ChildHarness(Options options);
    ~ChildHarness();

    bool started() const { return process_.has_value(); }
    const std::string& startError() const { return startError_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    bool writeLine(std::string_view line);
    bool writeJson(const nlohmann::json& value);
    bool writeRaw(std::string_view bytes);
    void closeInput();

    // The next line of standard output, none at end of output or when the
    // deadline passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next line parsed as JSON; a line that does not parse fails the test.
    std::optional<nlohmann::json> readJson(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The next JSON line whose "type" is `type` within the time-out,
    // skipping the others.
    std::optional<nlohmann::json> readJsonOfType(
        const std::string& type, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True when standard output ends (or stays silent) within the time-out
    // without another line.
    bool noMoreLines(std::chrono::milliseconds timeout);

    std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void kill(int signal = SIGKILL);
    // All standard error so far (with captureStandardError).
    std::string standardError();

private:
    // What one wait for more of a pipe found.
    enum class Fill { Read, TimedOut, Ended };
    static Fill fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline);

    std::optional<Process> process_;
    std::string startError_;
    std::string stdoutBuffer_;
    std::string stderrBuffer_;
    bool stdoutEnded_ = false;
};

// The folder the build writes into (from the MIREL_BUILD_DIR the test runner sets).
std::filesystem::path buildDirectory();
std::filesystem::path sourceDirectory();

// A fresh temporary folder removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

} // namespace mirel::testing
