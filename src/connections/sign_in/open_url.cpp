/*
 * Starts the opener directly with the address as its only argument, then waits at most the grace:
 * exit 0 succeeds, any other exit fails, and an opener still running counts as opened and is
 * reaped later.
 */
#include "src/connections/sign_in/open_url.h"

#include "src/sentences.h"
#include "src/shell/opener.h"

namespace mirel_desktop_lib::connections {

tl::expected<void, std::string> open_url(const UrlOpener& opener, std::string_view url)
{
    mirel::SpawnOptions spawn;
    spawn.executable = opener.program;
    spawn.arguments = {std::string(url)};
    spawn.standardInput = opener.standard_input;
    spawn.standardOutput = opener.standard_output;
    auto started = mirel::Process::spawn(spawn);
    if (!started)
        return tl::make_unexpected(shell::missing_opener(opener.program).value_or(sentences::kCouldNotOpenBrowser));
    if (auto status = started->waitFor(opener.grace)) {
        if (status->exitedWith(0))
            return {};
        return tl::make_unexpected(std::string(sentences::kCouldNotOpenBrowser));
    }
    mirel::reapWhenEnded(std::move(*started));
    return {};
}

} // namespace mirel_desktop_lib::connections
