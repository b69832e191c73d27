/*
 * Serves one sign-in's redirect on a loopback port the kernel picks. One poll loop watches the
 * listening socket, the caller's wake descriptor and each open connection. A connection gathers
 * its request head until a blank line, a size limit or its own head deadline. judge_request_head
 * then rules on the head, and the connection is answered once and closed. The first outcome that
 * is not Invalid closes every connection and the listener, so a later wait on the same object
 * returns Stopped.
 */
#include "src/connections/sign_in/redirect_listener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/time/deadline.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Steady = mirel::Clock::Steady;

// Browsers open a second connection or two (a prefetch, the favicon); more
// than are read at once wait here until one is answered.
constexpr int kBacklog = 16;

// How long one poll may block before the outer deadline is looked at again.
// The system clock's deadline is a real time, so poll can sleep until it;
// a test clock moves by hand and is looked at every short slice.
int poll_timeout_ms(const ListenerBounds& bounds, Steady::time_point local_deadline)
{
    using std::chrono::milliseconds;
    // Worked example: a connection's head deadline 1200 ms ahead and a system-clock deadline 30 s
    // ahead give a 1200 ms timeout. The value is rounded up so poll does not wake just short of a
    // deadline and spin.
    auto now = Steady::now();
    auto local_left = local_deadline == Steady::time_point::max()
        ? milliseconds(INT_MAX)
        : std::chrono::ceil<milliseconds>(std::max(local_deadline - now, Steady::duration::zero()));
    milliseconds outer_left;
    if (bounds.deadline == Steady::time_point::max()) {
        outer_left = milliseconds(INT_MAX);
    } else if (bounds.clock == &mirel::SystemClock::shared()) {
        auto left = bounds.deadline - bounds.clock->now();
        // Clamped before the conversion, because poll takes an int of milliseconds.
        outer_left = left <= Steady::duration::zero() ? milliseconds(0)
                                                      : std::chrono::ceil<milliseconds>(std::min<Steady::duration>(left, milliseconds(INT_MAX)));
    } else {
        outer_left = mirel::nextSlice(*bounds.clock, bounds.deadline);
    }
    return static_cast<int>(std::min({local_left, outer_left, milliseconds(INT_MAX)}).count());
}

bool abandoned(const ListenerBounds& bounds, const pollfd& wake)
{
    // A wake descriptor of -1 never counts, and the deadline is read on the bounds' own clock.
    return (wake.fd >= 0 && (wake.revents & POLLIN)) || mirel::deadlinePassed(*bounds.clock, bounds.deadline);
}

// Writes the whole answer within the limit; a slow or gone browser is not
// our concern, the sign-in goes on either way.
void write_answer(int connection, std::string_view bytes, std::chrono::milliseconds limit)
{
    // The limit covers all partial sends together, not each one separately.
    auto until = Steady::now() + limit;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a browser that has gone return an error instead of raising SIGPIPE.
        ssize_t written = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now()).count();
            if (left <= 0)
                return;
            pollfd out{connection, POLLOUT, 0};
            if (::poll(&out, 1, static_cast<int>(left)) <= 0)
                return;
            continue;
        }
        return;
    }
}

// Reads what the browser already sent and we did not need, so that closing
// the connection does not reset it before our answer is read.
void discard_pending(int connection)
{
    ::shutdown(connection, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 16; ++i) {
        if (::recv(connection, sink, sizeof sink, MSG_DONTWAIT) <= 0)
            return;
    }
}

} // namespace

tl::expected<RedirectListener, std::string> RedirectListener::open()
{
    // Non-blocking, so accept and recv return at once and only poll waits.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return tl::make_unexpected(std::string(sentences::kCouldNotStartSignInListener));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only, with port 0 so the kernel picks a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return tl::make_unexpected(std::string(sentences::kCouldNotStartSignInListener));
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // The port is read back because bind chose it.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET) {
        ::close(fd);
        return tl::make_unexpected(std::string(sentences::kCouldNotReadSignInPort));
    }
    return RedirectListener(fd, "127.0.0.1:" + std::to_string(ntohs(bound.sin_port)));
}

// The source is left at -1, so its destructor closes nothing.
RedirectListener::RedirectListener(RedirectListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , address_(std::move(other.address_))
{
}

RedirectListener::~RedirectListener()
{
    close();
}

void RedirectListener::close()
{
    // Can be called repeatedly; a second call finds -1 and does nothing.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

RedirectListener::Outcome RedirectListener::wait_for_redirect(
    std::string_view state, const ListenerLimits& limits, const ListenerBounds& bounds)
{
    // Oldest first.
    std::vector<Connection> connections;
    // Every return goes through here, so the port refuses connections after any outcome.
    auto finish = [&](Outcome outcome) {
        for (auto& connection : connections)
            ::close(connection.fd);
        close();
        return outcome;
    };
    // Answers the connection as Invalid, closes it and removes it from the list.
    auto refuse = [&](std::size_t index) {
        int fd = connections[index].fd;
        write_answer(fd, loopback_response(RedirectOutcome::Kind::Invalid), limits.write_time);
        discard_pending(fd);
        ::close(fd);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
    };
    // One read buffer is shared by all connections.
    std::string piece(limits.read_piece_bytes, '\0');
    for (;;) {
        if (fd_ < 0)
            return finish({Outcome::Kind::Stopped, {}});
        auto next_head_deadline = Steady::time_point::max();
        // fds[0] is the listener and fds[1] the wake descriptor; connections follow in list order,
        // so fds[2 + index] belongs to connections[index].
        std::vector<pollfd> fds = {{fd_, POLLIN, 0}, {bounds.wake_fd, POLLIN, 0}};
        for (const auto& connection : connections) {
            fds.push_back({connection.fd, POLLIN, 0});
            next_head_deadline = std::min(next_head_deadline, connection.head_deadline);
        }
        int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(bounds, next_head_deadline));
        if (ready < 0 && errno != EINTR)
            return finish({Outcome::Kind::Stopped, {}});
        // Checked before any connection is served, so a cancel or deadline wins over a redirect
        // that arrives in the same round.
        if (abandoned(bounds, fds[1]))
            return finish({Outcome::Kind::Abandoned, {}});

        // Newest first, so that erasing one leaves the indexes still to visit.
        for (std::size_t index = connections.size(); index-- > 0;) {
            Connection& connection = connections[index];
            Read read = Read::Waiting;
            if (ready > 0 && (fds[2 + index].revents & (POLLIN | POLLERR | POLLHUP)))
                read = read_more(connection, piece, limits);
            // A head still incomplete at its deadline is refused, so a silent connection cannot
            // hold back the redirect.
            if (read == Read::Waiting && Steady::now() >= connection.head_deadline)
                read = Read::Invalid;
            if (read == Read::Waiting)
                continue;
            if (read == Read::Invalid) {
                refuse(index);
                continue;
            }
            // An Invalid head is answered and the loop goes on; any other kind ends the wait with
            // that outcome.
            RedirectOutcome outcome = judge_request_head(connection.head, address_, state);
            write_answer(connection.fd, loopback_response(outcome.kind), limits.write_time);
            discard_pending(connection.fd);
            ::close(connection.fd);
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(index));
            if (outcome.kind != RedirectOutcome::Kind::Invalid)
                return finish({Outcome::Kind::Redirect, std::move(outcome)});
        }

        // At most one connection is accepted per round; any others stay in the backlog until the
        // next poll.
        if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            // The browser gave up on a queued connection: nothing to serve.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            return finish({Outcome::Kind::Stopped, {}});
        }
        // A browser sends its head at once; whoever has said nothing the
        // longest makes room.
        if (connections.size() >= std::max<std::size_t>(limits.max_connections, 1))
            refuse(0);
        // Each head deadline runs from the moment of the accept.
        connections.push_back({accepted, {}, Steady::now() + limits.head_time});
    }
}

RedirectListener::Read RedirectListener::read_more(
    Connection& connection, std::string& piece, const ListenerLimits& limits)
{
    ssize_t got = ::recv(connection.fd, piece.data(), piece.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::Waiting;
    // A return of 0 means the browser closed before the head was complete; that and any
    // non-transient error are refused.
    if (got <= 0)
        return Read::Invalid;
    connection.head.append(piece.data(), static_cast<std::size_t>(got));
    // The blank line is looked for before the size limit. With 16384 and pieces of 1024, a head
    // can reach 17407 bytes and still be accepted if its blank line arrives in that last piece.
    if (connection.head.find("\r\n\r\n") != std::string::npos)
        return Read::Head;
    if (connection.head.size() >= limits.max_head_bytes)
        return Read::Invalid;
    return Read::Waiting;
}

} // namespace mirel_desktop_lib::connections
