#pragma once
// A second start's side of the hand-over: it asks the Mirel that holds the
// instance lock in the data folder, through the socket beside the lock, to
// do what the second start was started for, and waits for the answer. The
// socket is spoken to only when the folder, the socket and the program
// listening on it are all of this process's own user; a Mirel that does not
// answer within the limit (stopped, hung) is left, with a sentence. A
// Mirel that is still starting may not listen yet: it is asked again until
// the limit.

#include <chrono>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "src/shell/hand_over.h"
#include "src/shell/instance_socket.h"

namespace mirel_desktop_lib::shell {

// Success once the running Mirel answered that it took the request; else
// the sentence that says why not (its own answer, or what stood in the way).
[[nodiscard]] tl::expected<void, std::string> hand_over(const std::filesystem::path& folder,
    const HandOverRequest& request, std::chrono::milliseconds limit = kHandOverLimit);

} // namespace mirel_desktop_lib::shell
