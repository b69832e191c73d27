// The loopback listener over real sockets, with its limits shortened.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <future>
#include <vector>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/async/wake_fd.h"
#include "src/connections/sign_in/redirect_listener.h"

namespace mirel_desktop_lib::connections {
namespace {

using Outcome = RedirectListener::Outcome;

// The exact bytes loopback_response gives an Invalid judgement; 24 is the length of the body
// sentence.
constexpr std::string_view kBadRequest
    = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
      "Content-Length: 24\r\nConnection: close\r\n\r\nInvalid sign-in request.";
// The exact bytes every Code or Failed judgement gets; 45 is the length of the body sentence.
constexpr std::string_view kReturn
    = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
      "Content-Length: 45\r\nConnection: close\r\n\r\nYou can return to Mirel to finish connecting.";

int port_of(const std::string& address)
{
    return std::stoi(address.substr(address.find(':') + 1));
}

// -1 with errno set when the connection is refused.
int connect_to(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a refused connect the fd is closed, but errno is saved across close so that refuses can
    // still read ECONNREFUSED.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Sends `request` on a new connection and reads the answer to its end.
std::string send_and_read(int port, std::string_view request)
{
    int fd = connect_to(port);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    // An empty request sends nothing, leaving the connection silent so the listener answers it
    // only at its head deadline.
    if (!request.empty()) {
        EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    }
    std::string answer;
    char buffer[1024];
    // Reads until recv returns 0 or fails, so the answer is whole only because the listener closes
    // the connection after answering.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// True only when connect fails with ECONNREFUSED, showing the listener has closed its port; any
// other failure counts as false.
bool refuses(int port)
{
    int fd = connect_to(port);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

class RedirectListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = RedirectListener::open();
        ASSERT_TRUE(opened) << opened.error();
        listener_.emplace(std::move(*opened));
        port_ = port_of(listener_->address());
        // Shortened so the silent and unterminated heads in these tests get their answer after 150
        // ms.
        limits_.head_time = std::chrono::milliseconds(150);
    }
    void start(ListenerBounds bounds = {})
    {
        // Runs the wait on its own thread so the test thread can play the browser; "S1" is the
        // state each redirect must carry, and bounds is captured by value.
        served_ = std::async(std::launch::async, [this, bounds] {
            return listener_->wait_for_redirect("S1", limits_, bounds);
        });
    }
    std::string redirect(std::string_view query)
    {
        // A well-formed head whose Host is the listener's own address, so only the query decides
        // the judgement.
        return "GET /oauth/google?" + std::string(query) + " HTTP/1.1\r\nHost: " + listener_->address() + "\r\n\r\n";
    }

    std::optional<RedirectListener> listener_;
    int port_ = 0;
    ListenerLimits limits_;
    std::future<Outcome> served_;
};

TEST_F(RedirectListenerTest, BindsTheLoopbackAddressOnly)
{
    EXPECT_TRUE(listener_->address().starts_with("127.0.0.1:"));
    EXPECT_GT(port_, 0);
}

TEST_F(RedirectListenerTest, RefusesEveryOtherRequestThenTakesTheRedirectAndCloses)
{
    start();
    std::string host = "Host: " + listener_->address() + "\r\n";
    // Each breaks one rule: wrong path, wrong method, no Host, two Host lines, a localhost Host
    // instead of the address, a long run with no line end, no bytes, no blank line, and the wrong
    // state; each must get the 400 answer while the wait goes on.
    const std::string refused[] = {
        "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n",
        "POST /oauth/google?state=S1&code=abc HTTP/1.1\r\n" + host + "\r\n",
        "GET /oauth/google?state=S1&code=abc HTTP/1.1\r\nAccept: */*\r\n\r\n",
        "GET /oauth/google?state=S1&code=abc HTTP/1.1\r\n" + host + host + "\r\n",
        "GET /oauth/google?state=S1&code=abc HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n",
        std::string(20000, 'a'),
        "", // silent: answered at the head deadline
        "GET /oauth/google?state=S1&code=abc HTTP/1.1\r\n" + host, // no blank line
        redirect("state=S2&error=access_denied"),
    };
    for (const auto& request : refused)
        EXPECT_EQ(send_and_read(port_, request), kBadRequest) << request.substr(0, 80);
    // A zero-second wait that times out shows none of the refused requests ended the wait.
    EXPECT_EQ(served_.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    EXPECT_EQ(send_and_read(port_, redirect("state=S1&code=abc")), kReturn);
    auto outcome = served_.get();
    EXPECT_EQ(outcome.kind, Outcome::Kind::Redirect);
    EXPECT_EQ(outcome.redirect, (RedirectOutcome{RedirectOutcome::Kind::Code, "abc"}));
    // Once the redirect is taken the listener closes its port, so a new connection is refused.
    EXPECT_TRUE(refuses(port_));
}

TEST_F(RedirectListenerTest, IdleConnectionsDoNotHoldTheRedirectBack)
{
    // Long enough that waiting out even one of them would fail the test.
    limits_.head_time = std::chrono::hours(1);
    start();
    // More silent connections than are read at once, and than the queue holds.
    std::vector<int> idle;
    // Twenty-four connections that never send; with the head time at an hour, waiting on any one
    // of them would keep the redirect from being read.
    for (int i = 0; i < 24; ++i) {
        int fd = connect_to(port_);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // A redirect that dribbles in is read beside them too.
    int slow = connect_to(port_);
    ASSERT_GE(slow, 0);
    std::string slow_request = redirect("state=S2&code=x");
    // Only the first 10 bytes of a wrong-state redirect are sent, so this head stays unfinished
    // for the whole test.
    ASSERT_EQ(::send(slow, slow_request.data(), 10, MSG_NOSIGNAL), 10);

    auto answered = std::async(std::launch::async, [this] { return send_and_read(port_, redirect("state=S1&code=abc")); });
    // The real redirect must be answered within 10 seconds despite the idle and slow connections
    // open beside it.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get(), kReturn);
    auto outcome = served_.get();
    EXPECT_EQ(outcome.redirect, (RedirectOutcome{RedirectOutcome::Kind::Code, "abc"}));
    EXPECT_TRUE(refuses(port_));
    // The idle sockets are closed only after the outcome, so they stay open for the whole wait.
    for (int fd : idle)
        ::close(fd);
    ::close(slow);
}

TEST_F(RedirectListenerTest, AnswersAFailedRedirectWithTheReturnPage)
{
    start();
    EXPECT_EQ(send_and_read(port_, redirect("state=S1&error=access_denied")), kReturn);
    auto outcome = served_.get();
    EXPECT_EQ(outcome.redirect.kind, RedirectOutcome::Kind::Failed);
    EXPECT_TRUE(refuses(port_));
}

TEST_F(RedirectListenerTest, AWakeClosesThePortWhileWaitingOrReading)
{
    auto wake = mirel::WakeFd::create();
    ASSERT_TRUE(wake);
    limits_.head_time = std::chrono::hours(1);
    // The wake descriptor goes in through the bounds; waking it is what the listener must notice.
    start({wake->fd()});
    // A connection that says nothing holds the listener in its head read.
    int silent = connect_to(port_);
    ASSERT_GE(silent, 0);
    // Still pending after 50 ms, so the silent connection is being held in its head read rather
    // than answered.
    EXPECT_EQ(served_.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    wake->wake();
    // A wake ends the wait as Abandoned rather than as a redirect, and the port is closed
    // afterwards.
    EXPECT_EQ(served_.get().kind, Outcome::Kind::Abandoned);
    EXPECT_TRUE(refuses(port_));
    ::close(silent);
}

TEST_F(RedirectListenerTest, TheDeadlineRunsOnTheGivenClock)
{
    mirel::ManualClock clock;
    ListenerBounds bounds;
    bounds.clock = &clock;
    // The deadline is 300 seconds on the manual clock, which moves only by advance, not with real
    // time.
    bounds.deadline = clock.now() + std::chrono::seconds(300);
    start(bounds);
    clock.advance(std::chrono::seconds(299));
    // One second short of the deadline, 100 ms of real time must not end the wait.
    EXPECT_EQ(served_.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.advance(std::chrono::seconds(1));
    // Advancing the last second brings the clock exactly to the deadline, which alone ends the
    // wait as Abandoned.
    EXPECT_EQ(served_.get().kind, Outcome::Kind::Abandoned);
    EXPECT_TRUE(refuses(port_));
}

} // namespace
} // namespace mirel_desktop_lib::connections
