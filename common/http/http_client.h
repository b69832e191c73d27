#pragma once
// HTTP over libcurl, TLS always verified. One call per request; the body
// either collects in memory (with a cap) or streams to a callback.

#include <chrono>
#include <cstdint>
#include <functional>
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
    // fails the request with `tooLargeMessage`.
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
};

struct Response {
    long status = 0;
    std::string body;
    std::string finalUrl; // after redirects
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::optional<std::string> header(std::string_view name) const;
};

// Fails with a sentence describing the transfer failure (no connection,
// time-out, TLS); an HTTP error status is a Response, not a failure.
tl::expected<Response, std::string> perform(const Request& request);

// "%XX"-encodes everything but unreserved characters.
std::string percentEncode(std::string_view text);

} // namespace mirel::http
