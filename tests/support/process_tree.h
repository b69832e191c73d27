#pragma once
// The processes below a program, read from /proc: tests that check what a
// program left running, or that end one of its children themselves.

#include <optional>
#include <sys/types.h>
#include <vector>

namespace mirel::testing {

// The processes whose parent is `pid`.
std::vector<pid_t> childrenOf(pid_t pid);

// The web engine's render process below `program` (directly, or below its
// zygote), if one runs.
std::optional<pid_t> webRendererOf(pid_t program);

} // namespace mirel::testing
