// mirel-log: Mirel's log writer. mirel-desktop starts it once it holds
// Mirel's place and gives it its standard error, and with it that of every
// program it starts:
//     mirel-log LOG [LIMIT_BYTES]
// It opens LOG (LogFile.h) and says on its standard output that it is
// ready (an empty line), or why it cannot write there (a sentence, then
// exit status 1). Then it appends each line of its standard input, stamped
// with its time, until the input ends, when the last program that wrote to
// it has ended (exit status 0). At LIMIT_BYTES (10 MB unless given) the log
// starts afresh. Exit status 2 for a command line it does not understand.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "native/log/LogFile.h"

namespace {

constexpr std::uint64_t kDefaultLimitBytes = 10'000'000;
// A line longer than this is written in pieces this long, each a line of
// its own: the writer's memory stays bounded.
constexpr std::size_t kLongestLine = 64 * 1024;

// Appends the end of a line, `rest`, in pieces of kLongestLine (the last
// one shorter), each a line of its own. `begun`: pieces of the line went
// already, while it had no end yet; the line is split the same way whether
// it came whole or in parts.
void appendInPieces(mirel::log::LogFile& log, std::string_view rest, bool begun)
{
    for (std::size_t at = 0; at < rest.size(); at += kLongestLine)
        log.append(rest.substr(at, kLongestLine));
    if (rest.empty() && !begun)
        log.append(rest);
}

bool writeLine(const std::string& line)
{
    std::string text = line + "\n";
    return ::write(STDOUT_FILENO, text.data(), text.size()) == ssize_t(text.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t limit = kDefaultLimitBytes;
    if (argc == 3) {
        char* end = nullptr;
        errno = 0;
        unsigned long long asked = std::strtoull(argv[2], &end, 10);
        if (errno != 0 || end == argv[2] || *end != '\0' || asked == 0) {
            std::fprintf(stderr, "Usage: mirel-log LOG [LIMIT_BYTES]\n");
            return 2;
        }
        limit = asked;
    } else if (argc != 2) {
        std::fprintf(stderr, "Usage: mirel-log LOG [LIMIT_BYTES]\n");
        return 2;
    }
    // The log is for its owner alone: prompts and replies pass through it.
    ::umask(077);
    // The writer outlasts a Control+C or a closed terminal that ends the
    // programs it writes for, to write their last lines; a file size limit
    // fails a write, as a full disk does, instead of ending it.
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
        std::signal(signal, SIG_IGN);

    mirel::log::LogFile log(argv[1], limit);
    if (auto opened = log.open(); !opened) {
        (void)writeLine(opened.error());
        return 1;
    }
    (void)writeLine("");
    ::close(STDOUT_FILENO);

    std::string pending;
    bool begun = false;
    char chunk[64 * 1024];
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(chunk, std::size_t(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            appendInPieces(log, std::string_view(pending).substr(start, end - start), begun);
            begun = false;
        }
        // What is left has no end yet: its whole pieces go now, the rest
        // waits for more.
        for (; pending.size() - start >= kLongestLine; start += kLongestLine) {
            log.append(std::string_view(pending).substr(start, kLongestLine));
            begun = true;
        }
        pending.erase(0, start);
    }
    if (!pending.empty())
        log.append(pending);
    return 0;
}
