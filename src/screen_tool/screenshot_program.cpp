/*
 * Finds the capture program and runs it as a child with all three standard streams silenced, then
 * waits for it in slices until it exits, the time limit passes or a stop is requested. A path set
 * through the test hook replaces the program found beside the executable.
 */
#include "src/screen_tool/screenshot_program.h"

#include <cstdlib>
#include <string>

#include "common/paths/paths.h"
#include "common/process/process.h"
#include "common/test_hooks.h"
#include "common/time/deadline.h"

namespace mirel_desktop_lib::screen_tool {

tl::expected<std::filesystem::path, std::string> screenshot_program_path()
{
    if (const char* program = mirel::test_hooks::read(mirel::test_hooks::kScreenCaptureProgram))
        return std::filesystem::path(program);
    auto folder = mirel::paths::executableDirectory();
    if (!folder)
        return tl::make_unexpected(folder.error());
    return *folder / kScreenshotProgramName;
}

bool run_screenshot_program(
    std::uint64_t display, const std::filesystem::path& path, std::stop_token stop, const mirel::Clock& clock)
{
    auto program = screenshot_program_path();
    if (!program)
        return false;
    mirel::SpawnOptions options;
    options.executable = *program;
    options.arguments = {"-x", "-t", "png", "-D", std::to_string(display), path.string()};
    options.standardInput = mirel::StdioMode::Null;
    options.standardOutput = mirel::StdioMode::Null;
    options.standardError = mirel::StdioMode::Null;
    auto child = mirel::Process::spawn(options);
    if (!child)
        return false;

    auto deadline = clock.now() + kScreenshotProgramLimit;
    for (;;) {
        // Waiting in slices lets the loop check the deadline and the stop token between waits; a
        // returned status means the child ended, and only exit status 0 counts as success.
        if (auto status = child->waitFor(mirel::nextSlice(clock, deadline)))
            return status->exitedWith(0);
        if (mirel::deadlinePassed(clock, deadline) || stop.stop_requested()) {
            child->kill();
            return false;
        }
    }
}

} // namespace mirel_desktop_lib::screen_tool
