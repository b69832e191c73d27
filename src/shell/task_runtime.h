#pragma once
// The asynchronous runtime of the shell: every task runs on a thread of its
// own and is detached, so a long task (a chat turn, a download) never holds
// up another. Tasks wait with stop tokens or deadlines, never unbounded.

#include <functional>
#include <string>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

class TaskRuntime {
public:
    // Starts `task` detached; fails with the system's text when no thread can
    // be created.
    [[nodiscard]] tl::expected<void, std::string> spawn(std::function<void()> task);
};

} // namespace mirel_desktop_lib::shell
