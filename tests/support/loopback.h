#pragma once
// Plain TCP on 127.0.0.1 for tests that play a client by hand or need a port
// for a program to listen on.

#include <optional>

namespace mirel::testing {

// A socket connected to 127.0.0.1:`port` (close-on-exec), or -1 when refused.
int connectLoopback(int port);

// A loopback port that was free a moment ago.
std::optional<int> freeLoopbackPort();

} // namespace mirel::testing
