#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/process/process.h"
#include "native/llama/ListenerOwner.h"

namespace mirel::llama {
namespace {

// A TCP socket bound to `address` at a port the system chooses; listening
// when asked. Closed when the object goes away.
class Socket {
public:
    Socket(in_addr_t address, bool listening)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(address);
        socklen_t length = sizeof bound;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length), 0);
        if (listening) {
            EXPECT_EQ(::listen(fd_, 1), 0);
        }
        port_ = ntohs(bound.sin_port);
    }
    ~Socket() { close(); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

TEST(ListenerOwner, OnlyTheProcessHoldingTheLoopbackListenerOwnsThePort)
{
    Socket ours(INADDR_LOOPBACK, true);
    EXPECT_TRUE(loopbackListenerBelongsTo(::getpid(), ours.port()));

    // Another process answering on that port does not hold the socket.
    SpawnOptions options;
    options.executable = "sleep";
    options.arguments = {"30"};
    options.standardInput = StdioMode::Null;
    auto other = Process::spawn(options);
    ASSERT_TRUE(other) << other.error();
    EXPECT_FALSE(loopbackListenerBelongsTo(other->pid(), ours.port()));
    other->kill();

    // Bound but not listening, listening on every address, or closed: no
    // socket listens on 127.0.0.1 at the port.
    Socket bound(INADDR_LOOPBACK, false);
    EXPECT_FALSE(loopbackListenerBelongsTo(::getpid(), bound.port()));
    Socket wildcard(INADDR_ANY, true);
    EXPECT_FALSE(loopbackListenerBelongsTo(::getpid(), wildcard.port()));
    const int closedPort = ours.port();
    ours.close();
    EXPECT_FALSE(loopbackListenerBelongsTo(::getpid(), closedPort));
}

TEST(ListenerOwner, ReadsListenersOnLoopbackFromTheKernelTable)
{
    auto hex = [](in_addr_t address) {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", htonl(address));
        return std::string(text);
    };
    const std::string loopback = hex(INADDR_LOOPBACK);
    const std::string any = hex(INADDR_ANY);
    auto row = [](const std::string& local, const char* state, const char* inode) {
        return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  1000        0 "
            + inode + " 1 0000000000000000 100 0 0 10 0\n";
    };
    const std::string table = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        + row(loopback + ":1F90", "0A", "111") // listening on 127.0.0.1:8080
        + row(loopback + ":1F90", "01", "222") // a connection on that port
        + row(any + ":1F90", "0A", "333") // every address
        + row(loopback + ":1F91", "0A", "444") // another port
        + row(loopback + ":1F90", "0A", "555") // a second listener (port shared)
        + row(loopback + ":zz", "0A", "666") + "garbage\n";
    EXPECT_EQ(loopbackListenerInodes(table, 8080), (std::set<std::uint64_t>{111, 555}));
    EXPECT_TRUE(loopbackListenerInodes(table, 9090).empty());
    EXPECT_TRUE(loopbackListenerInodes("", 8080).empty());
}

} // namespace
} // namespace mirel::llama
