#pragma once
// The short-lived HTTP listener on 127.0.0.1 that receives Google's
// redirect. It reads a few connections side by side, each within its own
// head deadline, answers each exactly once, and is closed as soon as a
// usable redirect came, or the sign-in is abandoned: the port then refuses
// connections. Connections that say nothing cannot hold the browser's
// redirect back. Waits block in poll, so a sign-in waiting for the user costs
// no CPU.

#include <chrono>
#include <cstddef>
#include <string>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "src/connections/sign_in/redirect_request.h"

namespace mirel_desktop_lib::connections {

// The limits on one browser connection; tests shorten them.
struct ListenerLimits {
    // From the accept to the end of the request head, for each connection.
    std::chrono::milliseconds head_time{3000};
    // Connections read at once; a new one beyond them ends the oldest.
    std::size_t max_connections = 8;
    // A head still without its blank line at this size is refused.
    std::size_t max_head_bytes = 16384;
    std::size_t read_piece_bytes = 1024;
    std::chrono::milliseconds write_time{2000};
};

// What ends a wait besides a redirect: a descriptor that becomes readable
// on cancel, and a deadline on `clock`.
struct ListenerBounds {
    int wake_fd = -1;
    const mirel::Clock* clock = &mirel::SystemClock::shared();
    mirel::Clock::Steady::time_point deadline = mirel::Clock::Steady::time_point::max();
};

class RedirectListener {
public:
    // Binds 127.0.0.1:0. Fails with the sign-in's sentence for a listener
    // that could not start or whose port could not be read.
    [[nodiscard]] static tl::expected<RedirectListener, std::string> open();

    RedirectListener(RedirectListener&& other) noexcept;
    RedirectListener& operator=(RedirectListener&&) = delete;
    RedirectListener(const RedirectListener&) = delete;
    ~RedirectListener();

    // "127.0.0.1:" and the port.
    const std::string& address() const { return address_; }

    struct Outcome {
        enum class Kind {
            Redirect, // `redirect` is Code or Failed; the listener is closed
            Stopped, // accepting failed: "Google sign-in listener stopped."
            Abandoned, // woken or past the deadline; the listener is closed
        };
        Kind kind = Kind::Abandoned;
        RedirectOutcome redirect;
    };
    // Serves connections as their heads arrive until one carries our
    // redirect with `state`, answering the others with 400.
    Outcome wait_for_redirect(std::string_view state, const ListenerLimits& limits, const ListenerBounds& bounds);

    void close();

private:
    RedirectListener(int fd, std::string address) : fd_(fd), address_(std::move(address)) {}

    struct Connection {
        int fd = -1;
        std::string head;
        mirel::Clock::Steady::time_point head_deadline;
    };
    enum class Read { Head, Invalid, Waiting };
    // What has arrived on a connection that poll found readable.
    static Read read_more(Connection& connection, std::string& piece, const ListenerLimits& limits);

    int fd_ = -1;
    std::string address_;
};

} // namespace mirel_desktop_lib::connections
