#pragma once
// One desktop assistant per user: the instance that runs holds an exclusive
// lock on a file in the application data folder, the folder its web storage
// lives in, so a second start with the same home finds the lock taken
// instead of running beside it on the same storage. The lock goes with the
// process (exit, crash or exec), so it never outlives its holder.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

enum class InstanceClaim { first, alreadyRunning };

// Takes the lock in `lockFile` (made, owner-only, when missing) for the rest
// of the process's life, or reports that another process holds it.
[[nodiscard]] tl::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& lockFile);

} // namespace mirel_desktop_lib::shell
