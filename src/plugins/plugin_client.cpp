/*
 * Builds the registry HTTP client, parses addresses with the run-time-loaded curl URL API, applies
 * the registry URL rule, and fetches bytes. Redirects are followed one hop at a time.
 * parse_plugin_url confirms the library is present before any URL handle is made, and curl()
 * relies on that. fetch_plugin_bytes checks each hop's address and spends one deadline across all
 * hops. It maps HTTP layer failures to fetch sentences.
 */
#include "src/plugins/plugin_client.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/failure.h"
#include "common/http/curl_library.h"
#include "src/plugins/registry.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::plugins {

using mirel::fail;

namespace sentences = mirel_desktop_lib::sentences;

namespace {

// At most five redirects: the chain may hold six addresses in all.
constexpr int kMaxAddressesBeforeRedirect = 5;

// Handles come from parse_plugin_url, which loads the library first.
const mirel::http::CurlLibrary& curl()
{
    // Dereferences without a check, so it may only run once parse_plugin_url has seen the library
    // loaded.
    return **mirel::http::curlLibrary();
}

struct UrlDeleter {
    // Frees the handle through the same loaded library that created it.
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the part out and frees the library's string. A failed lookup or null value reads as
// absent, which is how a missing user, password or port shows.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0)
{
    char* value = nullptr;
    if (curl().url_get(url, which, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string copy(value);
    curl().free(value);
    return copy;
}

std::string lower_ascii(std::string text)
{
    // Going through unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool is_followed_redirect(long status)
{
    // 300, 304 and the other 3xx codes are not listed, so they end the fetch with a status
    // sentence.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

tl::expected<PluginHttpClient, std::string> plugin_http_client()
{
    // The share's own error text is passed through.
    auto connections = mirel::http::ConnectionShare::create();
    if (!connections)
        return tl::make_unexpected(connections.error());
    return PluginHttpClient{std::move(*connections)};
}

std::optional<PluginUrl> parse_plugin_url(std::string_view text, const PluginUrl* base)
{
    // c_str() below would cut the address at an embedded NUL, so such text is refused rather than
    // silently shortened.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without the library no address parses, and none is followed.
    if (!mirel::http::curlLibrary())
        return std::nullopt;
    UrlHandle url(curl().url());
    if (!url)
        return std::nullopt;
    // Any scheme parses, so that the URL rule (not the parser) is what
    // turns away a plain-http or other address.
    const unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
    // With the base set first, the next url_set resolves a relative Location against it; an
    // absolute one replaces it.
    if (base && curl().url_set(url.get(), CURLUPART_URL, base->text.c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    if (curl().url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), flags) != CURLUE_OK)
        return std::nullopt;
    PluginUrl parsed;
    auto whole = part(url.get(), CURLUPART_URL);
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    // An address without a host is refused here rather than by the URL rule.
    if (!whole || !scheme || !host || host->empty())
        return std::nullopt;
    parsed.text = *whole;
    parsed.scheme = lower_ascii(*scheme);
    parsed.host = lower_ascii(*host);
    parsed.hasUser = part(url.get(), CURLUPART_USER).has_value();
    parsed.hasPassword = part(url.get(), CURLUPART_PASSWORD).has_value();
    // CURLU_DEFAULT_PORT supplies the scheme's default, so an https address with no port reads as
    // 443. If no port is found, port stays 0 and fails the rule.
    if (auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        parsed.port = std::strtol(port->c_str(), nullptr, 10);
    // An address without a path reads as "/".
    parsed.path = part(url.get(), CURLUPART_PATH).value_or("/");
    return parsed;
}

bool is_allowed_plugin_url(const PluginUrl& url)
{
    if (url.scheme != "https" || url.hasUser || url.hasPassword || url.port != 443)
        return false;
    auto hosts = kRegistryHosts.all();
    return std::find(hosts.begin(), hosts.end(), url.host) != hosts.end();
}

tl::expected<std::string, std::string> fetch_plugin_bytes(
    const PluginHttpClient& client, std::string_view address, std::size_t limit)
{
    auto url = parse_plugin_url(address);
    if (!url)
        return fail(sentences::kInvalidPluginUrl);
    if (!is_allowed_plugin_url(*url))
        return fail(sentences::kUnsupportedPluginSource);
    // Each fetch makes its own client over the shared connections.
    auto http = mirel::http::Client::create(client.connections);
    if (!http)
        return tl::make_unexpected(http.error());

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + client.deadline;
    int addresses = 1;
    for (;;) {
        // The deadline is fixed once before the loop; each hop sees only what is left of it.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return fail(sentences::kCouldNotReachRegistry);
        mirel::http::Request request;
        request.url = url->text;
        request.headers = {{"User-Agent", std::string(kPluginUserAgent)}};
        request.sendDefaultAccept = false;
        // Each hop gets what remains of the one deadline.
        request.connectTimeout = remaining;
        request.totalTimeout = remaining;
        // The HTTP layer does not follow redirects: each Location is parsed and checked against
        // the URL rule below before it is requested.
        request.followRedirects = false;
        request.httpsOnly = true;
        request.onlySuccessBody = true;
        // The byte limit applies to every hop; a body over it surfaces as tooLarge below.
        request.maxBodyBytes = limit;
        request.tooLargeMessage = std::string(sentences::kPluginDownloadTooLarge);

        auto response = http->send(request);
        if (!response) {
            // Checked in order: an oversized body, then a failure after the head arrived (an
            // interrupted download), then anything else (unreachable).
            if (response.error().tooLarge)
                return fail(sentences::kPluginDownloadTooLarge);
            if (response.error().headArrived)
                return fail(sentences::kPluginDownloadInterrupted);
            return fail(sentences::kCouldNotReachRegistry);
        }
        const long status = response->status;
        if (status >= 200 && status <= 299)
            return std::move(response->body);
        auto location = response->header("location");
        // A status that is not followed, or a redirect without Location, ends with a sentence
        // naming the status.
        if (!is_followed_redirect(status) || !location)
            return tl::make_unexpected(sentences::plugin_download_status(status));
        // A refused redirect ends the request as if the registry were
        // unreachable: the address was fine, the way there was not.
        if (addresses > kMaxAddressesBeforeRedirect)
            return fail(sentences::kCouldNotReachRegistry);
        // Resolved against the current address, so a relative Location keeps its scheme and host.
        auto next = parse_plugin_url(*location, &*url);
        if (!next || !is_allowed_plugin_url(*next))
            return fail(sentences::kCouldNotReachRegistry);
        url = std::move(next);
        ++addresses;
    }
}

} // namespace mirel_desktop_lib::plugins
