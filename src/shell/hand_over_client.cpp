/*
 * Runs the second start's side of the hand-over against one deadline fixed at the start. It opens
 * the instance folder, checks that this user owns it, connects to the socket inside it, sends the
 * request line and reads one answer line. connect_to_instance retries every 50 ms while the socket
 * is absent or refuses the connection, and returns an empty error once the deadline is near.
 * hand_over turns that empty error, and any poll that runs out of time, into the silent sentence.
 * Other failures carry their own sentence or the system's error text.
 */
#include "src/shell/hand_over_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/process/file_descriptor.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::shell {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a Mirel that does not listen yet is asked again.
constexpr auto kAskAgain = 50ms;

std::string system_failure(const std::filesystem::path& path, int error)
{
    return path.string() + ": " + std::strerror(error);
}

// Waits until `fd` is ready for `events` or the deadline has passed.
bool ready_before(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The time left is recomputed on each pass, so EINTR retries do not stretch the wait. poll
        // takes an int of milliseconds, so a single wait is capped at 60 s and the loop goes round
        // again.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd one{fd, events, 0};
        int got = ::poll(&one, 1, int(std::min<long long>(left, 60'000)));
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
}

// A connection to the socket at `name` in the open folder, once something
// of this user's listens there; what stands in the way otherwise. A name
// that is missing or that nobody listens on yet is tried again until the
// deadline.
tl::expected<int, std::string> connect_to_instance(
    int folder, const std::filesystem::path& path, Clock::time_point deadline)
{
    const uid_t me = ::getuid();
    for (;;) {
        struct stat entry{};
        // fstatat on the folder descriptor with AT_SYMLINK_NOFOLLOW examines the entry itself, so
        // a link that bears the socket's name is refused rather than followed.
        if (::fstatat(folder, kInstanceSocketName, &entry, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(entry.st_mode))
                return tl::make_unexpected(sentences::socket_is_a_link(path.string()));
            if (!S_ISSOCK(entry.st_mode))
                return tl::make_unexpected(sentences::socket_is_no_socket(path.string()));
            if (entry.st_uid != me)
                return tl::make_unexpected(sentences::hand_over_not_yours(path.string()));
            mirel::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (socket.get() < 0)
                return tl::make_unexpected(system_failure(path, errno));
            sockaddr_un address = socket_address_in(folder, kInstanceSocketName);
            if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                // What listens there, whatever the name led to, is of this
                // user's, or it is not spoken to.
                if (peer_user(socket.get()) != me)
                    return tl::make_unexpected(sentences::hand_over_not_yours(path.string()));
                return socket.release();
            }
            // Nobody listens yet (a socket left by an instance that ended),
            // or the queue is full.
            if (errno != ECONNREFUSED && errno != EAGAIN && errno != ENOENT && errno != EINTR)
                return tl::make_unexpected(system_failure(path, errno));
        } else if (errno != ENOENT) {
            return tl::make_unexpected(system_failure(path, errno));
        }
        // The empty error tells hand_over that the deadline came before any connection was made;
        // the last sleep is skipped when it would end past the deadline.
        if (Clock::now() + kAskAgain >= deadline)
            return tl::make_unexpected(std::string());
        std::this_thread::sleep_for(kAskAgain);
    }
}

} // namespace

tl::expected<void, std::string> hand_over(
    const std::filesystem::path& folder, const HandOverRequest& request, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    const auto silent = [&] {
        // The sentence gives the limit in whole seconds rounded up, so a 1500 ms limit reads as 2.
        return tl::make_unexpected(sentences::hand_over_silent(std::chrono::ceil<std::chrono::seconds>(limit).count()));
    };
    mirel::FileDescriptor opened(open_instance_folder(folder));
    if (opened.get() < 0)
        return tl::make_unexpected(system_failure(folder, errno));
    struct stat folderStatus{};
    if (::fstat(opened.get(), &folderStatus) != 0)
        return tl::make_unexpected(system_failure(folder, errno));
    // The folder's owner is checked first; connect_to_instance then checks the socket entry and
    // the peer.
    if (folderStatus.st_uid != ::getuid())
        return tl::make_unexpected(sentences::hand_over_not_yours(folder.string()));

    const std::filesystem::path path = folder / kInstanceSocketName;
    auto connected = connect_to_instance(opened.get(), path, deadline);
    if (!connected && connected.error().empty())
        return silent();
    if (!connected)
        return tl::make_unexpected(connected.error());
    mirel::FileDescriptor socket(*connected);

    const std::string line = hand_over_request_line(request) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        if (!ready_before(socket.get(), POLLOUT, deadline))
            return silent();
        // With MSG_NOSIGNAL, a peer that has closed returns an EPIPE error instead of raising
        // SIGPIPE, which would end this process.
        ssize_t wrote = ::send(socket.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (wrote < 0)
            return tl::make_unexpected(std::string(sentences::kHandOverNoAnswer));
        sent += std::size_t(wrote);
    }

    std::string answer;
    for (;;) {
        // Only the first line counts; any bytes after its end are ignored.
        if (auto end = answer.find('\n'); end != std::string::npos)
            return read_hand_over_answer(std::string_view(answer).substr(0, end));
        // Once more than the line limit has arrived with no line end, the reading stops and the
        // bytes go to read_hand_over_answer as they are, which refuses what it cannot parse.
        if (answer.size() > kHandOverLineLimit)
            return read_hand_over_answer(answer);
        if (!ready_before(socket.get(), POLLIN, deadline))
            return silent();
        char buffer[512];
        ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 means the peer closed before a whole line arrived, so it counts as no answer
        // rather than as silence.
        if (got <= 0)
            return tl::make_unexpected(std::string(sentences::kHandOverNoAnswer));
        answer.append(buffer, std::size_t(got));
    }
}

} // namespace mirel_desktop_lib::shell
