/*
 * Writes a start-up failure as a single line to standard error, and also to the descriptor
 * tell_fatal_also_on last named, then ends the process at once with kFatalExitCode.
 */
#include "src/shell/fatal.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/json/json_lines.h"
#include "common/text/utf8.h"

namespace mirel_desktop_lib::shell {

namespace {

std::atomic<int> alsoTold{-1};

} // namespace

void tell_fatal_also_on(int descriptor)
{
    alsoTold = descriptor;
}

void fatal(std::string_view message)
{
    // One line, whatever the message holds.
    std::string line = mirel::replaceInvalidUtf8(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    line.push_back('\n');
    (void)mirel::writeAll(STDERR_FILENO, line);
    // A negative value, the initial -1, means no second descriptor was named.
    if (int also = alsoTold; also >= 0)
        (void)mirel::writeAll(also, line);
    std::_Exit(kFatalExitCode);
}

} // namespace mirel_desktop_lib::shell
