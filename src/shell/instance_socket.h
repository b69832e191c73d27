#pragma once
// The running Mirel's socket, beside its instance lock in the data folder:
// the one way a second start of the same user reaches it. Names in the
// folder are reached through the folder's open descriptor, so a folder path
// longer than a socket address holds works as well, and the folder is the
// one that was opened and looked at. Each side checks the other's user
// (SO_PEERCRED): a socket of someone else's, however it came to be at that
// name, is never spoken to.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

inline constexpr char kInstanceSocketName[] = "instance.socket";

// How long either side waits for the other: the running Mirel answers at
// once from a thread of its own, so only a stopped or hung one goes past it.
inline constexpr std::chrono::seconds kHandOverLimit{5};

// The folder, opened (O_PATH) to reach names in it; -1 and errno when it
// cannot be.
int open_instance_folder(const std::filesystem::path& folder);

// The address of `name` in the open folder, through the folder's
// descriptor: short whatever the folder's path. `name` is a short name of
// Mirel's own.
sockaddr_un socket_address_in(int folder, std::string_view name);

// A listening socket (non-blocking, close-on-exec) at `name` in the open
// folder, which only its owner may use. It is bound under a name of its
// own first and then renamed over whatever stands at `name` (a socket left
// by an instance that ended, a link, a file), which is replaced and never
// followed; a folder there stays, and is named in the sentence.
[[nodiscard]] tl::expected<int, std::string> listen_in(
    int folder, const std::filesystem::path& folderPath, std::string_view name);

// The user of the process at the other end of a connected socket; -1 when
// the system does not say.
uid_t peer_user(int socket);

} // namespace mirel_desktop_lib::shell
