#pragma once
// The HTTP client of the plugin registry: one User-Agent, one deadline for a
// whole request and its redirects, and redirects followed by hand so that
// every hop is checked against the five registry hosts. Bodies are bounded
// by a byte limit, announced or received.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common/http/http_client.h"

namespace mirel_desktop_lib::plugins {

inline constexpr std::string_view kPluginUserAgent = "Mirel-Plugin-Catalog";

struct PluginHttpClient {
    // Shared by every request made with this client, across threads.
    std::shared_ptr<mirel::http::ConnectionShare> connections;
    // Connecting, sending, the head and the body of a request and of every
    // redirect it follows, together.
    std::chrono::milliseconds deadline{120'000};
};

// Fails with the HTTP layer's own text when it cannot be built.
[[nodiscard]] tl::expected<PluginHttpClient, std::string> plugin_http_client();

struct PluginUrl {
    std::string text; // the whole address, as the parser writes it back
    std::string scheme; // lower case
    std::string host; // lower case
    long port = 0; // written, or the scheme's default
    bool hasUser = false;
    bool hasPassword = false;
    std::string path;
};

// An absolute address; with `base`, `text` may also be relative to it (a
// redirect's Location). None when it does not parse.
std::optional<PluginUrl> parse_plugin_url(std::string_view text, const PluginUrl* base = nullptr);

// https, no user name or password, port 443, one of the registry's hosts.
bool is_allowed_plugin_url(const PluginUrl& url);

// GET of `address`: its body of at most `limit` bytes, or one of the fetch
// sentences.
[[nodiscard]] tl::expected<std::string, std::string> fetch_plugin_bytes(
    const PluginHttpClient& client, std::string_view address, std::size_t limit);

} // namespace mirel_desktop_lib::plugins
