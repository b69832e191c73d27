// The whole sign-in: the fake browser plays the user, fake Google answers
// the code exchange and the user information.

#include "src/connections/sign_in/testing/sign_in_fixture.h"

#include "common/encoding/base64.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::connections::testing {
namespace {

namespace sentences = mirel_desktop_lib::sentences;

// Runs the real sign-in against the fixture's setup with empty bounds, meaning no wake descriptor
// and no deadline, and a stop token that never fires, so each call ends only through the fake
// browser or fake Google.
class GoogleSignIn : public SignInFixture {
protected:
    [[nodiscard]] tl::expected<Credential, SignInFailure> sign_in(std::string_view service = "gmail")
    {
        // The optional is dereferenced unchecked, so `service` must be a name service_scope_list
        // knows, such as "gmail" or "calendar".
        return google_sign_in(service, *service_scope_list(service), setup(), {}, {});
    }
    // On an unexpected success the EXPECT_FALSE records the failure and an empty string is
    // returned, so the caller's comparison fails too instead of reading error() of a success.
    std::string sign_in_error(std::string_view service = "gmail")
    {
        auto result = sign_in(service);
        EXPECT_FALSE(result);
        return result ? std::string() : result.error().sentence;
    }
};

TEST_F(GoogleSignIn, SendsTheConsentPageAndTheCodeExchangeInTheirOrder)
{
    auto credential = sign_in();
    ASSERT_TRUE(credential) << credential.error().sentence;
    // The expiry is the fixture's clock time plus 7200 seconds, and the granted scopes are kept in
    // the order the gmail list gives them.
    EXPECT_EQ(*credential, (Credential{"at-1", "rt-1", kNow + 7200,
        scope("gmail.readonly") + " " + scope("gmail.send") + " " + scope("gmail.modify"), "ada@example.org"}));

    auto urls = opened();
    ASSERT_EQ(urls.size(), 1u);
    const std::string prefix = "https://accounts.google.com/o/oauth2/v2/auth?";
    ASSERT_TRUE(urls[0].starts_with(prefix)) << urls[0];
    // formPairs keeps the pairs in query order, so the name comparison below also checks the order
    // of the parameters.
    auto consent = formPairs(std::string_view(urls[0]).substr(prefix.size()));
    std::vector<std::string> names;
    for (const auto& pair : consent)
        names.push_back(pair.first);
    EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "state",
                         "code_challenge", "code_challenge_method", "access_type", "prompt"}));
    std::string redirect_uri = valueOf(consent, "redirect_uri");
    // The redirect goes to the listener's own loopback port, with the path /oauth/google.
    EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:") && redirect_uri.ends_with("/oauth/google")) << redirect_uri;
    EXPECT_EQ(valueOf(consent, "client_id"), kClientId);
    EXPECT_EQ(valueOf(consent, "response_type"), "code");
    // "openid email" is put in front of the service's scopes; that is what lets the user
    // information request return the e-mail afterwards.
    EXPECT_EQ(valueOf(consent, "scope"), "openid email " + *service_scope_list("gmail"));
    // 32 random bytes are 256 bits; base64url carries 6 bits per character, so unpadded that is
    // ceil(256 / 6) = 43 characters.
    EXPECT_EQ(valueOf(consent, "state").size(), 43u);
    EXPECT_EQ(valueOf(consent, "code_challenge_method"), "S256");
    EXPECT_EQ(valueOf(consent, "access_type"), "offline");
    EXPECT_EQ(valueOf(consent, "prompt"), "consent select_account");
    // Spaces travel as "+", the rest of the form encoding as %XX.
    EXPECT_NE(urls[0].find("&prompt=consent+select_account"), std::string::npos);
    EXPECT_NE(urls[0].find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);

    auto tokens = received("/token");
    ASSERT_EQ(tokens.size(), 1u);
    // The port is cut off because the fake server listens on a port of its own.
    EXPECT_EQ(tokens[0].host.substr(0, tokens[0].host.find(':')), "oauth2.googleapis.com");
    EXPECT_EQ(tokens[0].contentType, "application/x-www-form-urlencoded");
    // No header of the client library's own (an "Accept: */*" above all).
    EXPECT_EQ(tokens[0].headerNames, (std::vector<std::string>{"content-length", "content-type", "host"}));
    auto exchange = formPairs(tokens[0].body);
    // The verifier is random, so it is compared with itself; this checks every other pair and the
    // order of all six.
    EXPECT_EQ(exchange, (Pairs{{"client_id", std::string(kClientId)}, {"client_secret", "GOCSPX-sec ret"},
                            {"redirect_uri", redirect_uri}, {"grant_type", "authorization_code"}, {"code", "fake-code"},
                            {"code_verifier", valueOf(exchange, "code_verifier")}}));
    std::string verifier = valueOf(exchange, "code_verifier");
    // Shape, encoding and S256 link are all checked, and the verifier must differ from the state,
    // which shows they come from separate draws.
    EXPECT_EQ(verifier.size(), 43u);
    EXPECT_TRUE(mirel::base64UrlDecodeStrict(verifier));
    EXPECT_EQ(pkce_challenge(verifier).value(), valueOf(consent, "code_challenge"));
    EXPECT_NE(verifier, valueOf(consent, "state"));

    auto users = received("/v1/userinfo");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].host.substr(0, users[0].host.find(':')), "openidconnect.googleapis.com");
    // The access token from the exchange is the one sent as the bearer.
    EXPECT_EQ(users[0].authorization, "Bearer at-1");
    EXPECT_EQ(users[0].headerNames, (std::vector<std::string>{"authorization", "host"}));
    // The browser's redirect was itself answered with a 200.
    EXPECT_EQ(browser_answer(), "answer HTTP/1.1 200 OK");
}

// A fixed input checks the digest and its unpadded base64url form, independent of any random
// source.
TEST_F(GoogleSignIn, ChallengeIsTheSha256OfTheVerifier)
{
    // SHA-256 of "abc" is ba7816bf…f20015ad: in base64url, unpadded.
    EXPECT_EQ(pkce_challenge("abc").value(), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

// Each case gives a token answer, a user answer, and either the lifetime that must follow or the
// failure sentence. An expires_in of 100000 is capped at 86400; 1.5, -5 or a missing value give
// 3600. A scope that is missing or not a string fails differently from one with no usable
// permission. The access token is judged before the scope: the case with an empty token and scope
// 7 ends on the missing access token. email_verified must be the boolean true; the string "true"
// does not count.
TEST_F(GoogleSignIn, ReadsTheTokenAnswerAndTheUserInformation)
{
    std::string refresh = R"("refresh_token":"rt-1")";
    std::string all = "\"" + scope("gmail.readonly") + "\"";
    struct Case {
        std::string token;
        std::string user;
        std::variant<std::uint64_t, std::string_view> expected; // lifetime or sentence
    } cases[] = {
        {R"({"access_token":"a",)" + refresh + R"(,"expires_in":7200,"scope":)" + all + "}", "", std::uint64_t{7200}},
        {R"({"access_token":"a",)" + refresh + R"(,"expires_in":100000,"scope":)" + all + "}", "", std::uint64_t{86400}},
        {R"({"access_token":"a",)" + refresh + R"(,"expires_in":1.5,"scope":)" + all + "}", "", std::uint64_t{3600}},
        {R"({"access_token":"a",)" + refresh + R"(,"expires_in":-5,"scope":)" + all + "}", "", std::uint64_t{3600}},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":)" + all + "}", "", std::uint64_t{3600}},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":"openid https://www.googleapis.com/auth/userinfo.email )"
                + scope("gmail.send") + "\"}",
            "", std::uint64_t{3600}},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":"openid"})", "", sentences::kNoUsablePermission},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":""})", "", sentences::kNoUsablePermission},
        {R"({"access_token":"a",)" + refresh + "}", "", sentences::kNoPermissionInformation},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":7})", "", sentences::kNoPermissionInformation},
        {R"({"access_token":"a","scope":)" + all + "}", "", sentences::kNoOfflineAccess},
        {R"({"access_token":"a","refresh_token":"","scope":)" + all + "}", "", sentences::kNoOfflineAccess},
        {R"({"access_token":"","refresh_token":"","scope":7})", "", sentences::kSignInNoAccessToken},
        {R"([1])", "", sentences::kSignInNoAccessToken},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":)" + all + "}",
            R"({"email":"ada@example.org","email_verified":"true"})", sentences::kCouldNotVerifyEmail},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":)" + all + "}", R"({"email":"ada@example.org"})",
            sentences::kCouldNotVerifyEmail},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":)" + all + "}", R"({"email_verified":true})",
            sentences::kNoAccountEmail},
        {R"({"access_token":"a",)" + refresh + R"(,"scope":)" + all + "}", R"({"email":"","email_verified":true})",
            std::uint64_t{3600}},
    };
    for (const auto& c : cases) {
        answer_token(c.token);
        // An empty user field stands for the fixture's answer with a verified address.
        answer_user(c.user.empty() ? R"({"email":"ada@example.org","email_verified":true})" : c.user);
        auto result = sign_in();
        // Which variant member is set decides whether the case must succeed or fail.
        if (auto* lifetime = std::get_if<std::uint64_t>(&c.expected)) {
            ASSERT_TRUE(result) << c.token << " " << result.error().sentence;
            EXPECT_EQ(result->expires_at, kNow + *lifetime) << c.token;
        } else {
            ASSERT_FALSE(result) << c.token;
            EXPECT_EQ(result.error().sentence, std::get<std::string_view>(c.expected)) << c.token << c.user;
        }
    }
    // It stores nothing, whatever the outcome.
    EXPECT_FALSE(keychain_.item("gmail"));
}

TEST_F(GoogleSignIn, EndsWithTheSentenceOfTheStepThatFailed)
{
    // A redirect that carries an error ends the sign-in as declined, yet the browser still gets a
    // 200.
    browser_acts("error");
    EXPECT_EQ(sign_in_error(), sentences::kSignInDeclined);
    EXPECT_EQ(browser_answer(), "answer HTTP/1.1 200 OK");

    browser_acts("fail");
    EXPECT_EQ(sign_in_error(), sentences::kCouldNotOpenBrowser);

    // A 400 from the token endpoint must end the sign-in with some sentence, and before any user
    // information request.
    browser_acts("code");
    google_->answer("POST", "/token", mirel::testing::FakeGoogle::json(R"({"error":"invalid_grant"})", 400));
    auto refused = sign_in_error();
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(received("/v1/userinfo").size(), 0u);

    auto broken = setup();
    // A random source that yields nothing stops the sign-in before anything is opened or sent.
    broken.random_bytes = [](std::size_t) { return std::optional<std::vector<std::uint8_t>>(); };
    auto no_random = google_sign_in("gmail", *service_scope_list("gmail"), broken, {}, {});
    ASSERT_FALSE(no_random);
    EXPECT_EQ(no_random.error().sentence, sentences::kCouldNotCreateSecureRequest);

    auto unconfigured = setup();
    // An empty built-in client means the sign-in is not configured, and the keychain stays
    // untouched.
    unconfigured.built_in_client = "";
    auto none = google_sign_in("gmail", *service_scope_list("gmail"), unconfigured, {}, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().sentence, sentences::kSignInNotConfigured);
    EXPECT_FALSE(keychain_.item("gmail"));
}

// The script sleeps for 5 seconds, far past the 50 ms grace, so the opener is still running when
// the grace ends and must count as opened.
TEST_F(GoogleSignIn, TheOpenerCountsAsOpenedWhenItStaysPastTheGrace)
{
    mirel::testing::TempDir folder;
    auto script = folder / "slow-opener";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nexec sleep 5 </dev/null >/dev/null 2>&1\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    UrlOpener opener;
    opener.program = script;
    opener.grace = std::chrono::milliseconds(50);
    EXPECT_TRUE(open_url(opener, "https://example.org/"));
    // One that is not there is said as such, with what to do; one that is
    // there and cannot start is the browser not opened.
    opener.program = folder / "missing";
    EXPECT_EQ(open_url(opener, "https://example.org/"),
        tl::make_unexpected(sentences::opener_missing((folder / "missing").string())));
    // The file is written without execute permission, so it exists but cannot start;
    // missing_opener has nothing to say, and the generic sentence is used.
    std::ofstream(folder / "not-a-program") << "text";
    opener.program = folder / "not-a-program";
    EXPECT_EQ(open_url(opener, "https://example.org/"), tl::make_unexpected(std::string(sentences::kCouldNotOpenBrowser)));
}

} // namespace
} // namespace mirel_desktop_lib::connections::testing
