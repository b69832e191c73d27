#pragma once
// Runs a shell command line for test set-up (making archives, keys and
// certificates with the system's own tools).

#include <filesystem>
#include <optional>
#include <string>

#include "common/process/process.h"

namespace mirel::testing {

// True when `script` ran in /bin/sh (in `folder`, when given) and exited with 0.
inline bool runShell(const std::string& script, std::optional<std::filesystem::path> folder = std::nullopt,
    bool quiet = false)
{
    SpawnOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", script};
    options.workingDirectory = std::move(folder);
    if (quiet) {
        options.standardOutput = StdioMode::Null;
        options.standardError = StdioMode::Null;
    }
    auto process = Process::spawn(options);
    return process && process->wait().exitedWith(0);
}

} // namespace mirel::testing
