#pragma once
// HTTP over libcurl, TLS always verified. One call per request; the body
// either collects in memory (with a cap) or streams to a callback. A Client
// keeps its connection between the requests of one piece of work (a tool
// call's pages), so they pay for one TLS handshake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace mirel::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // libcurl sends "Accept: */*" of its own; a peer that is to receive
    // exactly `headers` (and the transfer's own Host, length and type) goes
    // without it.
    bool sendDefaultAccept = true;
    std::optional<std::string> body;

    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds totalTimeout{0}; // 0: none
    // Abort when no byte arrives for this long (0: never); for long downloads.
    std::chrono::seconds lowSpeedTime{0};
    bool followRedirects = false;
    // Proxies from the environment; the local model service uses none.
    bool useProxy = true;
    // Only https addresses (and, when following redirects, https targets).
    bool httpsOnly = false;
    // With httpsOnly: the failure when the address or a redirect target is
    // not https (none: the transfer's own description).
    std::optional<std::string> notHttpsMessage;

    // Body collected in Response::body when no sink is set; more than this
    // (announced in the head, or received) fails the request with
    // `tooLargeMessage`; an announced length fails before any body is read.
    std::optional<std::size_t> maxBodyBytes;
    std::string tooLargeMessage = "The response is too large.";
    // Receives the body as it arrives; returning false aborts the transfer.
    std::function<bool(std::string_view chunk)> sink;
    // Called once with the status and headers, before the first body byte.
    std::function<void(const struct Response& head)> onHead;
    // Cumulative bytes received and the announced total (none when unknown).
    std::function<void(std::int64_t received, std::optional<std::int64_t> total)> progress;
    // Cancels the transfer when stop is requested.
    std::stop_token stop;
    // Ends the transfer at the head of a final answer whose status is not
    // 2xx: its body is never read (nor held), and the Response carries the
    // status and headers with an empty body. A redirect that is followed
    // does not count as final.
    bool onlySuccessBody = false;
};

struct Response {
    long status = 0;
    std::string body;
    std::string finalUrl; // after redirects
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::optional<std::string> header(std::string_view name) const;
};

// Why a request gave no whole response.
struct TransferFailure {
    std::string message;
    // The status line and headers of the final answer had been read before
    // the failure: the peer answered, then the body broke off, ran over
    // maxBodyBytes or was refused.
    bool headArrived = false;
    // The body went over maxBodyBytes (message is tooLargeMessage).
    bool tooLarge = false;
    // The answer began, then its body broke off: shorter than the length
    // the head announced, or the connection failed in the middle of it.
    bool unfinished = false;
    // No answer (or no more of it) within the connect, total or low-speed
    // limit: the peer took the connection, or took it once, and stayed silent.
    bool timedOut = false;
};

// Connections, TLS sessions and name lookups shared by every client made
// with it, so requests running side by side on several threads (a batch of
// small fetches from one host) reuse each other's connections.
class ConnectionShare {
public:
    // Fails with "Could not initialize a secure connection.".
    [[nodiscard]] static tl::expected<std::shared_ptr<ConnectionShare>, std::string> create();
    ~ConnectionShare();

    struct State;
    explicit ConnectionShare(std::unique_ptr<State> state);
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

class Client {
public:
    // Fails with "Could not initialize a secure connection.".
    [[nodiscard]] static tl::expected<Client, std::string> create();
    // A client of its own (one request at a time, as every client) whose
    // connections join `share`.
    [[nodiscard]] static tl::expected<Client, std::string> create(std::shared_ptr<ConnectionShare> share);

    // As `perform` below, reusing this client's connection when the host
    // is the same. One request at a time.
    [[nodiscard]] tl::expected<Response, TransferFailure> send(const Request& request);

private:
    struct Handle;
    explicit Client(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}
    std::shared_ptr<Handle> handle_;
};

// Fails with a sentence describing the transfer failure (no connection,
// time-out, TLS); an HTTP error status is a Response, not a failure.
[[nodiscard]] tl::expected<Response, std::string> perform(const Request& request);

// "%XX"-encodes everything but unreserved characters.
std::string percentEncode(std::string_view text);

} // namespace mirel::http
