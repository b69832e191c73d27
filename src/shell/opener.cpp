/*
 * Gives the one sentence for a desktop opener that cannot be found.
 */
#include "src/shell/opener.h"

#include <system_error>

#include "common/process/process.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

std::optional<std::string> missing_opener(const std::filesystem::path& program)
{
    std::error_code error;
    // A found path must also exist; the error_code keeps exists from throwing, and a failed check
    // counts as missing.
    if (auto found = mirel::findExecutable(program); found && std::filesystem::exists(*found, error))
        return std::nullopt;
    return sentences::opener_missing(program.string());
}

} // namespace mirel_desktop_lib::shell
