#include "src/shell/task_runtime.h"

#include <exception>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace mirel_desktop_lib::shell {

tl::expected<void, std::string> TaskRuntime::spawn(std::function<void()> task)
{
    try {
        std::thread([task = std::move(task)]() {
            // Nothing may escape a task: an exception would end the process.
            try {
                task();
            } catch (const std::exception& error) {
                (void)mirel::writeAll(STDERR_FILENO, std::string("task failed: ") + error.what() + "\n");
            } catch (...) {
                (void)mirel::writeAll(STDERR_FILENO, "task failed\n");
            }
        }).detach();
    } catch (const std::system_error& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
    return {};
}

} // namespace mirel_desktop_lib::shell
