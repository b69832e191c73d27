#pragma once
// Whose socket takes the connections to 127.0.0.1 at a port. The server's
// port is free when we reserve it, but it is not held until the server
// binds it, and its number is on a command line every local user can read:
// another user's process can bind it first and would then receive the
// access token and the user's prompts. The answer comes from /proc: the
// socket inodes listening there against those open in the process.

#include <cstdint>
#include <set>
#include <string_view>
#include <sys/types.h>

namespace mirel::llama {

// Inodes of the sockets in `table` (the text of /proc/net/tcp) that listen
// on 127.0.0.1 at `port`.
std::set<std::uint64_t> loopbackListenerInodes(std::string_view table, int port);

// Inodes of the sockets open in process `pid` (its /proc/<pid>/fd links
// "socket:[inode]"); empty when they cannot be read.
std::set<std::uint64_t> socketInodesOf(pid_t pid);

// True when a socket listens on 127.0.0.1 at `port` and every such socket
// is open in process `pid`. Anything that cannot be read counts as no.
bool loopbackListenerBelongsTo(pid_t pid, int port);

} // namespace mirel::llama
