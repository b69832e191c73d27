/*
 * Sends requests to Google's HTTPS API and keeps access tokens current. A caller builds a
 * GoogleRequest with google_request and its chaining setters. send_google_request then makes one
 * call on the GoogleClient's HTTP client with fixed limits and turns the outcome into parsed JSON
 * or a fixed sentence. google_access_token loads the stored credential for a service, refreshes it
 * when it is within the refresh margin of expiry, saves the renewed credential, and only then
 * checks the granted capability. token_lifetime turns the refresh answer's expires_in into a
 * bounded number of seconds.
 */
#include "src/connections/google_client.h"

#include <algorithm>
#include <chrono>

#include "common/encoding/url_encoding.h"
#include "common/failure.h"
#include "common/json/json_depth.h"
#include "src/connections/credential.h"
#include "src/connections/google_scopes.h"
#include "src/connections/oauth_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

using mirel::fail;

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// Time allowed to open the connection and time allowed for the whole exchange; send_google_request
// passes both with each send.
constexpr std::chrono::seconds kConnectTimeout{10};
constexpr std::chrono::seconds kRequestTimeout{30};
// Bounds for token_lifetime, in seconds. An expires_in above 86400 (one day) is cut to 86400, and
// 3600 is used when expires_in is absent or is not a non-negative whole number.
constexpr std::uint64_t kMaxLifetime = 86400;
constexpr std::uint64_t kDefaultLifetime = 3600;
// Google's answers are shallow; deeper text is refused before parsing, so
// a hostile answer cannot drive the parser or destructor into recursion.
constexpr std::size_t kMaxAnswerDepth = 128;

// Maps a non-2xx status to its sentence. 400 and 401 share one sentence, and any status not
// listed, such as 410 or 500, gets the generic could-not-complete sentence.
std::string_view status_sentence(long status)
{
    switch (status) {
    case 400:
    case 401:
        return sentences::kGoogleCouldNotAuthorize;
    case 403:
        return sentences::kGoogleDeniedAccess;
    case 404:
        return sentences::kGoogleItemUnavailable;
    case 429:
        return sentences::kGoogleRequestLimit;
    default:
        return sentences::kGoogleCouldNotComplete;
    }
}

// True when any header's name equals `name` ignoring ASCII case, so a content type already set as
// "Content-Type" is not added a second time. The casts to unsigned char keep std::tolower defined
// for bytes above 0x7F.
bool has_header(const GoogleRequest& request, std::string_view name)
{
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        const std::string& key = header.first;
        return key.size() == name.size()
            && std::equal(key.begin(), key.end(), name.begin(),
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
    });
}

// Whole seconds since 1970 on `clock`; 0 before 1970.
std::uint64_t now_seconds(const mirel::Clock& clock)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Looks up one named capability. Any other name, such as "delete", counts as not granted, and
// google_access_token turns that into the permission sentence.
bool capability_granted(const Capabilities& granted, std::string_view capability)
{
    if (capability == "read")
        return granted.read;
    if (capability == "write")
        return granted.write;
    if (capability == "calendars")
        return granted.calendars;
    if (capability == "modify")
        return granted.modify;
    return false;
}

// Exchanges the stored refresh token for a new access token. Fails when the OAuth client cannot be
// loaded or none is configured, when the HTTP client cannot be built, when the request fails, or
// when the answer lacks a non-empty string access_token. Nothing is saved here; the caller saves
// the result.
[[nodiscard]] tl::expected<Credential, std::string> refresh(
    const GoogleAccess& access, const Credential& stored, std::stop_token stop)
{
    auto client = load_oauth_client(access.keychain, access.built_in_client, stop);
    if (!client)
        return tl::make_unexpected(client.error());
    if (!*client)
        return fail(sentences::kSignInNotConfigured);
    auto google = build_google_client();
    if (!google)
        return tl::make_unexpected(google.error());
    // The token request carries no bearer header. form_body sets the form content type and encodes
    // the pairs in order, so a space in the secret becomes "+" and a "/" in the refresh token
    // becomes %2F.
    GoogleRequest request = google_request("POST", std::string(kTokenEndpoint));
    request.form_body({{"client_id", (*client)->client_id},
        {"client_secret", (*client)->client_secret},
        {"grant_type", "refresh_token"},
        {"refresh_token", stored.refresh_token}});
    auto answer = send_google_request(*google, std::move(request), stop);
    if (!answer)
        return tl::make_unexpected(answer.error());
    // find is only valid on objects, so a non-object answer gets end() and is rejected below with
    // the same sentence.
    auto token = answer->is_object() ? answer->find("access_token") : answer->end();
    if (!answer->is_object() || token == answer->end() || !token->is_string()
        || token->get_ref<const std::string&>().empty())
        return fail(sentences::kNoAccessToken);

    // Starts from the stored credential so fields the answer does not carry, such as the email,
    // are kept. refresh_token and scope are replaced only when the answer holds them as strings.
    Credential renewed = stored;
    renewed.access_token = token->get<std::string>();
    if (auto refresh_token = answer->find("refresh_token"); refresh_token != answer->end() && refresh_token->is_string())
        renewed.refresh_token = refresh_token->get<std::string>();
    if (auto scope = answer->find("scope"); scope != answer->end() && scope->is_string())
        renewed.scope = scope->get<std::string>();
    // Read again: the answer may have taken a while.
    renewed.expires_at = now_seconds(access.clock) + token_lifetime(*answer);
    return renewed;
}

} // namespace

// Fails only when the underlying HTTP client cannot be created.
tl::expected<GoogleClient, std::string> build_google_client()
{
    auto client = mirel::http::Client::create();
    if (!client)
        return fail(sentences::kCouldNotInitializeSecureConnection);
    return GoogleClient(std::move(*client));
}

// Query, headers and body start empty; callers add them through the chaining setters.
GoogleRequest google_request(std::string method, std::string url)
{
    GoogleRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    return request;
}

GoogleRequest& GoogleRequest::add_query(std::string name, std::string value)
{
    query.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Appends a header and leaves any existing Authorization header in place.
GoogleRequest& GoogleRequest::bearer(std::string_view access_token)
{
    headers.emplace_back("Authorization", "Bearer " + std::string(access_token));
    return *this;
}

GoogleRequest& GoogleRequest::json_body(const nlohmann::json& value)
{
    // An indent of -1 writes no whitespace. The replace handler substitutes invalid UTF-8 in
    // strings instead of throwing.
    body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!has_header(*this, "content-type"))
        headers.emplace_back("content-type", "application/json");
    return *this;
}

GoogleRequest& GoogleRequest::form_body(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // Pairs keep their order; spaces become "+" and "/" becomes %2F, as the tests check.
    body = mirel::formEncodePairs(pairs);
    if (!has_header(*this, "content-type"))
        headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    return *this;
}

// Uses "&" when the url already holds a "?", so a query written into the url is kept. For example,
// ".../messages" with q="from:a b&c" and maxResults=5 becomes
// ".../messages?q=from%3Aa+b%26c&maxResults=5".
std::string GoogleRequest::full_url() const
{
    if (query.empty())
        return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + mirel::formEncodePairs(query);
}

tl::expected<nlohmann::json, std::string> send_google_request(
    GoogleClient& client, GoogleRequest request, std::stop_token stop)
{
    // Redirects are not followed, so a 3xx answer ends as a non-2xx status. Only HTTPS addresses
    // are allowed and the body is capped at kMaxGoogleBodyBytes. onlySuccessBody leaves a non-2xx
    // body unread. The request's headers and body are moved into the send.
    auto response = client.http().send({
        .method = request.method,
        .url = request.full_url(),
        .headers = std::move(request.headers),
        .sendDefaultAccept = false,
        .body = std::move(request.body),
        .connectTimeout = kConnectTimeout,
        .totalTimeout = kRequestTimeout,
        .followRedirects = false,
        .useProxy = true,
        .httpsOnly = true,
        .maxBodyBytes = kMaxGoogleBodyBytes,
        .tooLargeMessage = std::string(sentences::kGoogleTooMuchData),
        .stop = stop,
        .onlySuccessBody = true,
    });
    // Failures that carry no status are an over-limit body, a cut after the response head arrived,
    // or a failure before the head, such as a refused plain-HTTP address or a failed connect.
    if (!response) {
        if (response.error().tooLarge)
            return fail(sentences::kGoogleTooMuchData);
        return fail(response.error().headArrived ? sentences::kGoogleResponseInterrupted
                                                 : sentences::kCouldNotReachGoogle);
    }
    // A 3xx also lands here and gets the generic sentence, since redirects are not followed.
    if (response->status < 200 || response->status > 299)
        return fail(status_sentence(response->status));
    if (!mirel::jsonDepthWithin(response->body, kMaxAnswerDepth))
        return fail(sentences::kGoogleInvalidResponse);
    // With exceptions off, parse returns a discarded value instead of throwing. Surrounding
    // whitespace is allowed. An empty body, as from a 204, ends with the invalid-response
    // sentence, as the tests expect.
    nlohmann::json value = nlohmann::json::parse(response->body, nullptr, false);
    if (value.is_discarded())
        return fail(sentences::kGoogleInvalidResponse);
    return value;
}

// Unsigned numbers are capped at kMaxLifetime, and signed integers count only when non-negative.
// Strings, fractions, null, negatives or a missing key give kDefaultLifetime. For example, 100000
// gives 86400, while -1 and 1.5 give 3600.
std::uint64_t token_lifetime(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return kDefaultLifetime;
    auto expires_in = answer.find("expires_in");
    if (expires_in == answer.end())
        return kDefaultLifetime;
    if (expires_in->is_number_unsigned())
        return std::min(expires_in->get<std::uint64_t>(), kMaxLifetime);
    if (expires_in->is_number_integer() && expires_in->get<std::int64_t>() >= 0)
        return std::min(static_cast<std::uint64_t>(expires_in->get<std::int64_t>()), kMaxLifetime);
    return kDefaultLifetime;
}

// Only "gmail" and "calendar" are accepted. A service with no stored credential gets the
// connect-first sentence.
tl::expected<std::string, std::string> google_access_token(
    const GoogleAccess& access, std::string_view service, std::string_view capability, std::stop_token stop)
{
    if (service != "gmail" && service != "calendar")
        return fail(sentences::kUnknownConnection);
    auto stored = load_credential(access.keychain, service, stop);
    if (!stored)
        return tl::make_unexpected(stored.error());
    if (!*stored)
        return fail(sentences::kConnectServiceFirst);
    Credential credential = std::move(**stored);

    // Refreshes when the token expires within kRefreshMarginSeconds: with now at N, an expires_at
    // of N+60 is refreshed and N+61 is used as is.
    if (credential.expires_at <= now_seconds(access.clock) + kRefreshMarginSeconds) {
        auto renewed = refresh(access, credential, stop);
        if (!renewed)
            return tl::make_unexpected(renewed.error());
        // The renewed credential is saved before the capability check, so a refresh is kept even
        // when the call then fails for lack of permission. If saving fails, the new token is not
        // returned.
        if (auto saved = save_credential(access.keychain, service, *renewed, stop); !saved)
            return tl::make_unexpected(saved.error());
        credential = std::move(*renewed);
    }
    // Capabilities are read from the scope string, which a refresh may have just replaced.
    if (!capability_granted(granted_capabilities(service, credential.scope), capability))
        return tl::make_unexpected(sentences::permission_not_granted(capability));
    return credential.access_token;
}

} // namespace mirel_desktop_lib::connections
