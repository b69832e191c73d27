#include "src/program/own_log.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "common/json/json_lines.h"
#include "common/paths/paths.h"
#include "common/process/process.h"
#include "src/program/context.h"
#include "src/sentences.h"
#include "src/shell/fatal.h"
#include "src/shell/own_folder.h"

namespace mirel_desktop_lib {

namespace {

constexpr const char* kLogWriter = "mirel-log";
constexpr int kAnswerMilliseconds = 5000;

void say(const std::string& sentence)
{
    (void)mirel::writeAll(STDERR_FILENO, sentence + "\n");
}

// The writer's first line: empty once it is ready, else why it cannot
// write the log. None when it ended or fell silent without one.
std::optional<std::string> first_line_of(int fd)
{
    std::string line;
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, kAnswerMilliseconds) > 0) {
        char c = 0;
        ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return std::nullopt;
}

} // namespace

void write_standard_error_to_log()
{
    auto state = mirel::paths::stateDirectory(kIdentifier);
    auto folder = mirel::paths::executableDirectory();
    if (!state || !folder) {
        say(sentences::log_writer_not_started(kLogWriter, !state ? state.error() : folder.error()));
        return;
    }
    // Prompts and replies pass through the log: its folder is the user's
    // alone, as Mirel's other folders are.
    if (auto own = shell::make_own_folder(*state); !own)
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + own.error());
    mirel::SpawnOptions options;
    options.executable = *folder / kLogWriter;
    options.arguments = {(*state / "mirel.log").string()};
    options.standardInput = mirel::StdioMode::Pipe;
    options.standardOutput = mirel::StdioMode::Pipe;
    options.standardError = mirel::StdioMode::Null;
    // Out of the terminal's foreground group and no mount held: the writer
    // ends when its input does, after the last line of the last program.
    options.newProcessGroup = true;
    options.workingDirectory = "/";
    auto writer = mirel::Process::spawn(options);
    if (!writer) {
        say(sentences::log_writer_not_started(options.executable.string(), writer.error()));
        return;
    }
    auto answer = first_line_of(writer->standardOutput());
    if (answer && !answer->empty())
        shell::fatal(std::string(sentences::kUnableToStart) + ": " + *answer);
    if (!answer) {
        writer->kill();
        say(sentences::log_writer_not_started(options.executable.string(), sentences::kLogWriterSilent));
        return;
    }
    // Where Mirel was started from still hears why a start fails.
    int startedFrom = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(writer->standardInput(), STDERR_FILENO) < 0) {
        const int error = errno;
        if (startedFrom >= 0)
            ::close(startedFrom);
        writer->kill();
        say(sentences::log_writer_not_started(options.executable.string(), std::strerror(error)));
        return;
    }
    if (startedFrom >= 0)
        shell::tell_fatal_also_on(startedFrom);
    writer->closeStandardInput();
    writer->closeStandardOutput();
    writer->release();
}

} // namespace mirel_desktop_lib
