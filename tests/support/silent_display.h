#pragma once
// An X display that takes connections and never answers them, as a hung X
// server does: a listening socket on loopback (display N is TCP port
// 6000 + N) that never accepts. The kernel completes each connection, so a
// client waits for the server's first answer for good.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace mirel::testing {

class SilentDisplay {
public:
    SilentDisplay()
    {
        for (int number = 100; number < 200 && display_.empty(); ++number) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
                fd_ = fd;
                display_ = "127.0.0.1:" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // The value for DISPLAY; empty when no port was free.
    const std::string& display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

} // namespace mirel::testing
