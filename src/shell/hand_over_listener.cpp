#include "src/shell/hand_over_listener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <system_error>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/async/wake_fd.h"
#include "common/process/file_descriptor.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Connections held at once while their line comes. The socket is always
// listened to: a new connection beyond these takes the place of the one
// held longest, which has had the most time to say its line, so that
// connections that hold a line half said (a stalled or hostile program of
// the user's) never keep a second start waiting.
constexpr std::size_t kConnectionsHeld = 64;

struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string received;
};

// What a connection's bytes so far come to: nothing yet, or the answer
// to write (and the request to hand on after it).
struct Reading {
    bool complete = false;
    std::string answer;
    std::optional<HandOverRequest> request;
};

Reading read_so_far(const std::string& received, bool ended)
{
    auto end = received.find('\n');
    if (end == std::string::npos && received.size() > kHandOverLineLimit)
        return {true, hand_over_error_line(sentences::hand_over_unreadable(sentences::kHandOverTooLong)), {}};
    if (end == std::string::npos && !ended)
        return {};
    auto request = read_hand_over_request(std::string_view(received).substr(0, end));
    if (!request)
        return {true, hand_over_error_line(request.error()), {}};
    return {true, hand_over_done_line(), *request};
}

} // namespace

struct HandOverListener::Serving {
    mirel::FileDescriptor listening;
    mirel::WakeFd stop;
    Handler handler;
    std::chrono::milliseconds lineLimit;
    std::list<Connection> connections;
    std::thread thread;

    Serving(int socket, mirel::WakeFd wake, Handler handle, std::chrono::milliseconds limit)
        : listening(socket)
        , stop(std::move(wake))
        , handler(std::move(handle))
        , lineLimit(limit)
    {
    }

    void run()
    {
        for (;;) {
            std::vector<pollfd> watched{{stop.fd(), POLLIN, 0}, {listening.get(), POLLIN, 0}};
            for (const auto& connection : connections)
                watched.push_back({connection.fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), wait_ms()) < 0 && errno != EINTR)
                return;
            if (watched[0].revents != 0)
                return;
            serve_ready(watched);
            if (watched[1].revents != 0)
                accept_waiting();
        }
    }

    int wait_ms() const
    {
        if (connections.empty())
            return -1;
        auto first = std::min_element(connections.begin(), connections.end(),
            [](const Connection& a, const Connection& b) { return a.deadline < b.deadline; });
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first->deadline - Clock::now()).count();
        return int(std::clamp<long long>(left + 1, 0, 60'000));
    }

    // Takes every connection that waits, each read at once: a second start
    // has written its line by the time it is taken, and is answered then.
    void accept_waiting()
    {
        for (;;) {
            int fd = ::accept4(listening.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0 && (errno == EINTR || errno == ECONNABORTED))
                continue;
            // Out of descriptors: the connection held longest makes room,
            // or the one waiting would be offered again at once, for good.
            if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !connections.empty()) {
                let_go_longest_held();
                continue;
            }
            if (fd < 0)
                return;
            // Another user's program (through a link, or as root) is not
            // answered at all.
            if (peer_user(fd) != ::getuid()) {
                ::close(fd);
                continue;
            }
            Connection connection{fd, Clock::now() + lineLimit, {}};
            if (take_bytes(connection)) {
                ::close(fd);
                continue;
            }
            if (connections.size() == kConnectionsHeld)
                let_go_longest_held();
            connections.push_back(std::move(connection));
        }
    }

    // Closed unanswered: the list is in the order the connections came.
    void let_go_longest_held()
    {
        ::close(connections.front().fd);
        connections.pop_front();
    }

    void serve_ready(const std::vector<pollfd>& watched)
    {
        const auto now = Clock::now();
        for (auto connection = connections.begin(); connection != connections.end();) {
            auto ready = std::find_if(
                watched.begin(), watched.end(), [&](const pollfd& one) { return one.fd == connection->fd; });
            bool done = false;
            if (ready != watched.end() && ready->revents != 0)
                done = take_bytes(*connection);
            else if (now >= connection->deadline)
                done = true; // said nothing whole in time: closed unanswered
            if (done) {
                ::close(connection->fd);
                connection = connections.erase(connection);
            } else {
                ++connection;
            }
        }
    }

    // Reads what the connection has sent; true once it is answered or gone.
    bool take_bytes(Connection& connection)
    {
        char buffer[1024];
        bool ended = false;
        for (;;) {
            ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
            if (got > 0) {
                connection.received.append(buffer, std::size_t(got));
                if (connection.received.size() > kHandOverLineLimit)
                    break;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            ended = true;
            break;
        }
        Reading reading = read_so_far(connection.received, ended);
        if (!reading.complete)
            return ended;
        // One small line into an empty socket: it fits, or the asker has
        // gone. A request whose asker has gone (it waited its time and was
        // told that Mirel did not answer) is not done after all.
        std::string line = reading.answer + "\n";
        ssize_t sent = ::send(connection.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (reading.request && sent == ssize_t(line.size()))
            handler(*reading.request);
        return true;
    }
};

tl::expected<std::unique_ptr<HandOverListener>, std::string> HandOverListener::start(
    const std::filesystem::path& folder, Handler handler, std::chrono::milliseconds lineLimit)
{
    mirel::FileDescriptor opened(open_instance_folder(folder));
    if (opened.get() < 0)
        return tl::make_unexpected(
            sentences::socket_not_made((folder / kInstanceSocketName).string(), std::strerror(errno)));
    auto socket = listen_in(opened.get(), folder, kInstanceSocketName);
    if (!socket)
        return tl::make_unexpected(socket.error());
    auto wake = mirel::WakeFd::create();
    if (!wake) {
        ::close(*socket);
        return tl::make_unexpected(sentences::socket_not_made((folder / kInstanceSocketName).string(), wake.error()));
    }
    auto serving = std::make_unique<Serving>(*socket, std::move(*wake), std::move(handler), lineLimit);
    Serving* running = serving.get();
    try {
        serving->thread = std::thread([running] { running->run(); });
    } catch (const std::system_error& error) {
        return tl::make_unexpected(sentences::socket_not_made((folder / kInstanceSocketName).string(), error.what()));
    }
    return std::unique_ptr<HandOverListener>(new HandOverListener(std::move(serving)));
}

HandOverListener::HandOverListener(std::unique_ptr<Serving> serving)
    : serving_(std::move(serving))
{
}

HandOverListener::~HandOverListener()
{
    serving_->stop.wake();
    if (serving_->thread.joinable())
        serving_->thread.join();
    for (const auto& connection : serving_->connections)
        ::close(connection.fd);
}

} // namespace mirel_desktop_lib::shell
