#include "src/shell/fatal.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace mirel::shell {

void fatal(std::string_view message)
{
    std::string line(message);
    line.push_back('\n');
    (void)writeAll(STDERR_FILENO, line);
    std::abort();
}

} // namespace mirel::shell
