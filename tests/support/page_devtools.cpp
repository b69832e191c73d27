/*
 * Finds the first page target that the engine's debugging endpoint lists, then opens a WebSocket
 * to that page's debugger path and sends it one evaluation call. Nothing is read back after the
 * handshake. Callers go through evaluateInPage, which keeps polling for a page until its timeout
 * ends.
 */
#include "tests/support/page_devtools.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"
#include "tests/support/loopback.h"

namespace mirel::testing {

namespace {

// The page's debugger path ("/devtools/page/<id>"), once the engine lists one.
std::optional<std::string> pagePath(int port)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    // The engine's HTTP endpoint lists its debug targets as a JSON array of objects.
    auto listed = client.Get("/json/list");
    if (!listed || listed->status != 200)
        return std::nullopt;
    // Parsing without exceptions: a body that is not JSON comes back as a discarded value, which
    // fails the array check below.
    auto targets = nlohmann::json::parse(listed->body, nullptr, false);
    if (!targets.is_array())
        return std::nullopt;
    for (const auto& target : targets) {
        if (target.value("type", "") != "page")
            continue;
        std::string url = target.value("webSocketDebuggerUrl", "");
        auto path = url.find("/devtools/");
        if (path != std::string::npos)
            return url.substr(path);
    }
    return std::nullopt;
}

// One masked text frame of up to 64 KiB, as a client sends it (RFC 6455;
// the mask may be any, and zero is one).
std::string textFrame(const std::string& text)
{
    // 0x81 is a final frame with the text opcode.
    std::string frame = "\x81";
    if (text.size() < 126) {
        frame += static_cast<char>(0x80 | text.size());
    } else {
        // From 126 bytes on, the marker 126 is followed by a 16-bit big-endian length: 300 bytes
        // gives 0xFE, 0x01, 0x2C.
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>((text.size() >> 8) & 0xff);
        frame += static_cast<char>(text.size() & 0xff);
    }
    // An all-zero mask leaves the payload unchanged, so the text follows as it is.
    frame += std::string(4, '\0');
    return frame + text;
}

bool sendInPage(int port, const std::string& path, const std::string& expression)
{
    int fd = connectLoopback(port);
    if (fd < 0)
        return false;
    // The receive timeout keeps the header read below from blocking for more than 5 s when the
    // engine stays silent.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string upgrade = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\n\r\n";
    std::string head;
    bool switched = mirel::writeAll(fd, upgrade).has_value();
    // Reads until the blank line that ends the response head; a timeout or a closed socket ends
    // the loop as a failed upgrade.
    while (switched && head.find("\r\n\r\n") == std::string::npos) {
        char buffer[512];
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            switched = false;
        else
            head.append(buffer, static_cast<std::size_t>(got));
    }
    switched = switched && head.starts_with("HTTP/1.1 101");
    nlohmann::json call = {{"id", 1}, {"method", "Runtime.evaluate"}, {"params", {{"expression", expression}}}};
    bool sent = switched && mirel::writeAll(fd, textFrame(call.dump())).has_value();
    // Closed at once: the engine still runs what it was sent.
    ::close(fd);
    return sent;
}

} // namespace

bool evaluateInPage(int port, const std::string& expression, std::chrono::milliseconds timeout)
{
    auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < giveUp) {
        // The first listed page ends the polling, and the send's result is returned without
        // another try.
        if (auto path = pagePath(port))
            return sendInPage(port, *path, expression);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace mirel::testing
