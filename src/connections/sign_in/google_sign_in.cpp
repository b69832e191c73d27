/*
 * Runs the browser sign-in for one Google service. It loads the OAuth client, makes a PKCE
 * verifier, challenge and state, opens the consent URL, and waits for the redirect on a local
 * listener. It then exchanges the code for tokens, checks the granted scopes, reads the verified
 * account email, and returns a Credential. Each failure carries a sentence. A stop request gives
 * an abandoned failure with no sentence, checked after each wait, so connect_google can tell a
 * cancel or deadline apart from a real error.
 */
#include "src/connections/sign_in/google_sign_in.h"

#include <utility>

#include "common/crypto/digest.h"
#include "common/crypto/random.h"
#include "common/encoding/base64.h"
#include "common/encoding/url_encoding.h"
#include "src/connections/google_client.h"
#include "src/connections/google_scopes.h"
#include "src/connections/oauth_client.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections {

namespace {

namespace sentences = mirel_desktop_lib::sentences;
using Failure = tl::unexpected<SignInFailure>;

// Both the PKCE verifier and the state are made from this many random bytes.
constexpr std::size_t kTokenBytes = 32;

Failure fail(std::string sentence)
{
    return tl::make_unexpected(SignInFailure{std::move(sentence), false});
}
// No sentence is given; connect_google reports an abandoned sign-in as canceled or timed out.
Failure abandon()
{
    return tl::make_unexpected(SignInFailure{{}, true});
}

std::string scope_url(std::string_view short_name)
{
    return std::string(kScopePrefix) + std::string(short_name);
}

// Returns null when the answer is not an object or lacks the key; the pointer is valid only while
// the answer lives.
const nlohmann::json* member(const nlohmann::json& answer, const char* name)
{
    if (!answer.is_object())
        return nullptr;
    auto found = answer.find(name);
    return found == answer.end() ? nullptr : &*found;
}

bool non_empty_string(const nlohmann::json* value)
{
    return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}

} // namespace

// Scopes are space-separated full URLs. An unknown service gives nullopt, which connect_google
// uses as its check for known services.
std::optional<std::string> service_scope_list(std::string_view service)
{
    if (service == "gmail")
        return scope_url("gmail.readonly") + " " + scope_url("gmail.send") + " " + scope_url("gmail.modify");
    if (service == "calendar")
        return scope_url("calendar.readonly") + " " + scope_url("calendar.events");
    return std::nullopt;
}

tl::expected<std::string, std::string> random_url_token(const RandomSource& random)
{
    // An injected source is used when one is set. A source that fails or returns any other length
    // than kTokenBytes is treated as a failure.
    auto bytes = random ? random(kTokenBytes) : mirel::tryRandomBytes(kTokenBytes);
    if (!bytes || bytes->size() != kTokenBytes)
        return tl::make_unexpected(std::string(sentences::kCouldNotCreateSecureRequest));
    return mirel::base64UrlEncode(*bytes);
}

// The S256 challenge is the base64url text of the SHA-256 digest of the verifier string.
tl::expected<std::string, std::string> pkce_challenge(std::string_view verifier)
{
    return mirel::Digest::create(mirel::DigestAlgorithm::Sha256).map([&](mirel::Digest digest) {
        digest.update(verifier);
        return mirel::base64UrlEncode(digest.finish());
    });
}

std::uint64_t unix_time_secs(const mirel::Clock& clock)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock.wallNow().time_since_epoch()).count();
    // A wall clock before the epoch is clamped to 0 instead of wrapping the unsigned value.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

tl::expected<Credential, SignInFailure> google_sign_in(std::string_view service, std::string_view scope_list,
    const SignInSetup& setup, const ListenerBounds& bounds, std::stop_token stop)
{
    // The user started this and waits: an unlock prompt may take a while,
    // within the connect's own deadline.
    auto client
        = load_oauth_client(*setup.keychain, setup.built_in_client, stop, keychain::KeychainPatience::UntilAnswered);
    // The stop is checked before the load's own result, so a deadline hit during an unlock prompt
    // counts as abandoned rather than as a keychain error.
    if (stop.stop_requested())
        return abandon();
    if (!client)
        return fail(client.error());
    // No client is stored or built in, so there is nothing to sign in with.
    if (!*client)
        return fail(sentences::kSignInNotConfigured);

    auto verifier = random_url_token(setup.random_bytes);
    if (!verifier)
        return fail(verifier.error());
    auto state = random_url_token(setup.random_bytes);
    if (!state)
        return fail(state.error());

    auto challenge = pkce_challenge(*verifier);
    if (!challenge)
        return fail(challenge.error());

    auto listener = RedirectListener::open();
    if (!listener)
        return fail(listener.error());
    // The same redirect_uri must be sent again in the code exchange.
    std::string redirect_uri = "http://" + listener->address() + "/oauth/google";
    std::string authorization_url = std::string(kAuthorizationEndpoint) + "?"
        + mirel::formEncodePairs({
            {"client_id", (*client)->client_id},
            {"redirect_uri", redirect_uri},
            {"response_type", "code"},
            {"scope", "openid email " + std::string(scope_list)},
            {"state", *state},
            {"code_challenge", *challenge},
            {"code_challenge_method", "S256"},
            {"access_type", "offline"},
            {"prompt", "consent select_account"},
        });

    if (auto opened = setup.open_url(authorization_url); !opened)
        return fail(opened.error());

    // The listener accepts only a redirect that carries this state. It also stops on the bounds'
    // wake descriptor or deadline, which connect_google's cancel and deadline watch trigger.
    auto outcome = listener->wait_for_redirect(*state, setup.limits, bounds);
    if (outcome.kind == RedirectListener::Outcome::Kind::Abandoned)
        return abandon();
    if (outcome.kind == RedirectListener::Outcome::Kind::Stopped)
        return fail(sentences::kSignInListenerStopped);
    // The redirect's text holds either the failure sentence or, past this point, the authorization
    // code.
    if (outcome.redirect.kind == RedirectOutcome::Kind::Failed)
        return fail(std::move(outcome.redirect.text));
    const std::string& code = outcome.redirect.text;

    auto token_client = build_google_client();
    if (!token_client)
        return fail(token_client.error());
    auto token_answer = send_google_request(*token_client,
        google_request("POST", std::string(kTokenEndpoint))
            .form_body({
                {"client_id", (*client)->client_id},
                {"client_secret", (*client)->client_secret},
                {"redirect_uri", redirect_uri},
                {"grant_type", "authorization_code"},
                {"code", code},
                {"code_verifier", *verifier},
            }),
        stop);
    // The stop is checked before the answer, so an exchange cut off by the deadline is reported as
    // abandoned.
    if (stop.stop_requested())
        return abandon();
    if (!token_answer)
        return fail(token_answer.error());
    const auto* access_token = member(*token_answer, "access_token");
    if (!non_empty_string(access_token))
        return fail(sentences::kSignInNoAccessToken);
    const auto* refresh_token = member(*token_answer, "refresh_token");
    // Without a refresh token the connection could not be renewed later, so the sign-in fails even
    // though an access token came back.
    if (!non_empty_string(refresh_token))
        return fail(sentences::kNoOfflineAccess);
    const auto* scope = member(*token_answer, "scope");
    if (!scope || !scope->is_string())
        return fail(sentences::kNoPermissionInformation);
    // The capabilities come from the scopes Google actually granted, which may be fewer than were
    // asked for. At least read or write is required.
    auto granted = granted_capabilities(service, scope->get_ref<const std::string&>());
    if (!granted.read && !granted.write)
        return fail(sentences::kNoUsablePermission);

    auto user_client = build_google_client();
    if (!user_client)
        return fail(user_client.error());
    auto user = send_google_request(
        *user_client, google_request("GET", std::string(kUserInfoEndpoint)).bearer(access_token->get_ref<const std::string&>()), stop);
    if (stop.stop_requested())
        return abandon();
    if (!user)
        return fail(user.error());
    const auto* verified = member(*user, "email_verified");
    // Only a JSON boolean true is accepted; a missing flag, a string or false fails.
    if (!verified || !verified->is_boolean() || !verified->get<bool>())
        return fail(sentences::kCouldNotVerifyEmail);
    const auto* email = member(*user, "email");
    if (!email || !email->is_string())
        return fail(sentences::kNoAccountEmail);

    Credential credential;
    credential.access_token = access_token->get<std::string>();
    credential.refresh_token = refresh_token->get<std::string>();
    // The expiry is the wall time in seconds plus the lifetime token_lifetime reads from the
    // answer. A lifetime of 7200 at wall time 1000 gives 8200.
    credential.expires_at = unix_time_secs(*setup.clock) + token_lifetime(*token_answer);
    credential.scope = scope->get<std::string>();
    credential.email = email->get<std::string>();
    return credential;
}

} // namespace mirel_desktop_lib::connections
