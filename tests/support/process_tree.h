#pragma once
// The processes below a program, read from /proc: tests that check what a
// program left running, that end one of its children themselves, or that
// watch what one costs while it runs.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mirel::testing {

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid);

// The processes whose environment holds `entry` ("NAME=value") exactly:
// those a test started, and theirs, when it gave them a folder of its own.
std::vector<pid_t> processesWithEnvironment(const std::string& entry);

// Its environment, "NAME=value" each; empty when it is gone.
std::vector<std::string> environmentOf(pid_t pid);

// The files mapped into its memory (its libraries among them), by path.
std::set<std::string> mappedFiles(pid_t pid);

// The GL driver's files mapped into it: the vendor libraries, the compiler
// under the software rasteriser and the rasteriser itself, and Qt's GL
// integrations that load them. (The small dispatch libraries libGLX, libEGL
// and libOpenGL come with Qt's own libraries and count for nothing here.)
std::vector<std::string> glDriverFiles(pid_t pid);

// The process's short name ("comm"), empty when it is gone.
std::string processName(pid_t pid);

// The program file it runs (a script's interpreter for a script), empty
// when it is gone.
std::filesystem::path executableOf(pid_t pid);

// Whether the process exists and has not ended (a zombie has).
bool isRunning(pid_t pid);

// The processor time it has used so far, user and system, in seconds.
std::optional<double> processorSeconds(pid_t pid);

// Its resident memory in bytes.
std::optional<std::size_t> residentBytes(pid_t pid);
// The web engine's render process below `program` (directly, or below its
// zygote), if one runs.
std::optional<pid_t> webRendererOf(pid_t program);

} // namespace mirel::testing
