// The Google API client against a fake Google on loopback HTTPS, reached
// through the product's real addresses.

#include <gtest/gtest.h>

#include "src/connections/credential.h"
#include "src/connections/google_client.h"
#include "src/connections/google_scopes.h"
#include "src/connections/testing/test_keychain.h"
#include "src/sentences.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::connections {
namespace {

namespace sentences = mirel_desktop_lib::sentences;
using nlohmann::json;
using mirel::testing::FakeGoogle;

// Fixed wall time, in seconds since 1970, for the manual clock; stored expiry times are set
// relative to it.
constexpr std::uint64_t kNow = 1'800'000'000;
// Built-in OAuth client passed by access(). The secret holds a space so the form encoding of the
// token request can be checked.
constexpr std::string_view kBuiltIn
    = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"GOCSPX-sec ret"}})";

// Puts kScopePrefix before a short name to form the scope string stored in a credential.
std::string scope(std::string_view short_name)
{
    return std::string(kScopePrefix) + std::string(short_name);
}

// Each test gets a fresh FakeGoogle serving from a temp folder shared by the suite, with the
// product's Google host names redirected to it.
class GoogleClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = new mirel::testing::TempDir(); }
    static void TearDownTestSuite() { delete folder_; }

    void SetUp() override
    {
        // redirectHere points the real host names at this fake; TearDown stops the redirect again
        // after each test.
        google_ = std::make_unique<FakeGoogle>(folder_->path());
        google_->redirectHere();
    }
    void TearDown() override { FakeGoogle::stopRedirecting(); }

    // Access through the test keychain, the built-in client and the manual clock set at kNow.
    GoogleAccess access() { return {keychain_.cache, kBuiltIn, clock_}; }
    // Saves a gmail credential with access token "old" and refresh token "refresh/1". Tests call
    // it again to change the expiry and granted scope.
    void store(std::uint64_t expires_at, std::string granted)
    {
        ASSERT_TRUE(save_credential(keychain_.cache, "gmail",
            {.access_token = "old", .refresh_token = "refresh/1", .expires_at = expires_at, .scope = std::move(granted), .email = "e@x.org"}));
    }
    // Reloads the saved gmail credential, or an empty Credential when loading fails or none is
    // stored.
    Credential stored()
    {
        auto loaded = load_credential(keychain_.cache, "gmail");
        return loaded && *loaded ? **loaded : Credential{};
    }
    // Only the requests that reached the token endpoint's path.
    std::vector<FakeGoogle::Received> token_requests()
    {
        std::vector<FakeGoogle::Received> out;
        for (auto& r : google_->received())
            if (r.path == "/token")
                out.push_back(r);
        return out;
    }
    // Sends a GET for a path on the Gmail host over a fresh client and returns
    // send_google_request's result.
    [[nodiscard]] tl::expected<json, std::string> get(const std::string& path)
    {
        auto client = build_google_client();
        if (!client)
            return tl::make_unexpected(client.error());
        return send_google_request(*client, google_request("GET", std::string(kGmailRoot) + path));
    }

    static mirel::testing::TempDir* folder_;
    std::unique_ptr<FakeGoogle> google_;
    TestKeychain keychain_;
    mirel::ManualClock clock_{mirel::Clock::Wall::time_point(std::chrono::seconds(kNow))};
};

mirel::testing::TempDir* GoogleClientTest::folder_ = nullptr;

// An expiry 61 seconds ahead is outside the margin, so the stored token is used and no token
// request is made; at 60 seconds a refresh happens. The answer's expires_in of 100000 is capped,
// so expires_at becomes kNow + 86400. The refresh token stays because the answer has none.
TEST_F(GoogleClientTest, RefreshesOnlyWithinSixtySecondsOfExpiry)
{
    google_->answer("POST", "/token", FakeGoogle::json(R"({"access_token":"fresh","expires_in":100000})"));
    store(kNow + 61, scope("gmail.readonly"));
    EXPECT_EQ(google_access_token(access(), "gmail", "read"), std::string("old"));
    EXPECT_TRUE(token_requests().empty());

    store(kNow + 60, scope("gmail.readonly"));
    EXPECT_EQ(google_access_token(access(), "gmail", "read"), std::string("fresh"));
    auto requests = token_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "oauth2.googleapis.com");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    // The token request carries no bearer header.
    EXPECT_EQ(requests[0].authorization, "");
    // Form-encoded in order: the space in the secret becomes "+" and the "/" in the refresh token
    // becomes %2F.
    EXPECT_EQ(requests[0].body,
        "client_id=42-x.apps.googleusercontent.com&client_secret=GOCSPX-sec+ret&grant_type=refresh_token"
        "&refresh_token=refresh%2F1");
    Credential renewed = stored();
    EXPECT_EQ(renewed.access_token, "fresh");
    EXPECT_EQ(renewed.refresh_token, "refresh/1");
    EXPECT_EQ(renewed.expires_at, kNow + 86400);
}

// Stored at kNow, so the token is refreshed. The new scope grants sending but not reading, so read
// fails. Even so, the new token, refresh token and scope are saved. expires_in "x" is not a
// number, so the lifetime is 3600.
TEST_F(GoogleClientTest, ANewTokenIsStoredBeforeTheCapabilityCheck)
{
    google_->answer("POST", "/token",
        FakeGoogle::json(R"({"access_token":"fresh","refresh_token":"r2","scope":")" + scope("gmail.send")
            + R"(","expires_in":"x"})"));
    store(kNow, scope("gmail.modify"));
    auto token = google_access_token(access(), "gmail", "read");
    EXPECT_EQ(token.error(), sentences::permission_not_granted("read"));
    Credential renewed = stored();
    EXPECT_EQ(renewed.access_token, "fresh");
    EXPECT_EQ(renewed.refresh_token, "r2");
    EXPECT_EQ(renewed.scope, scope("gmail.send"));
    EXPECT_EQ(renewed.expires_at, kNow + 3600);
    // The saved expiry of kNow + 3600 is past the margin, so these calls use the saved token. An
    // unknown capability name is refused like one that was not granted.
    EXPECT_EQ(google_access_token(access(), "gmail", "write"), std::string("fresh"));
    EXPECT_EQ(google_access_token(access(), "gmail", "delete").error(), sentences::permission_not_granted("delete"));
}

// An empty access_token and a 400 answer each fail with their own sentence and leave the stored
// token as "old".
TEST_F(GoogleClientTest, FailedRefreshesStoreNothing)
{
    store(kNow, scope("gmail.readonly"));
    google_->answer("POST", "/token", FakeGoogle::json(R"({"access_token":""})"));
    EXPECT_EQ(google_access_token(access(), "gmail", "read").error(), sentences::kNoAccessToken);
    google_->answer("POST", "/token", FakeGoogle::json(R"({"error":"invalid_grant"})", 400));
    EXPECT_EQ(google_access_token(access(), "gmail", "read").error(), sentences::kGoogleCouldNotAuthorize);
    EXPECT_EQ(stored().access_token, "old");

    // An unknown service fails before the keychain is read; calendar has no stored credential in
    // this test.
    EXPECT_EQ(google_access_token(access(), "drive", "read").error(), sentences::kUnknownConnection);
    EXPECT_EQ(google_access_token(access(), "calendar", "read").error(), sentences::kConnectServiceFirst);
    // A blank built-in client is expected to count as sign-in not configured.
    GoogleAccess unconfigured{keychain_.cache, " ", clock_};
    EXPECT_EQ(google_access_token(unconfigured, "gmail", "read").error(), sentences::kSignInNotConfigured);
}

// Each expires_in value paired with the lifetime it yields. 0 is kept and values above a day are
// capped. Strings, negatives, fractions and null fall back to 3600.
TEST(TokenLifetime, WholeNonNegativeSecondsCappedAtADay)
{
    const std::pair<const char*, std::uint64_t> cases[] = {{R"({"expires_in":100})", 100},
        {R"({"expires_in":0})", 0}, {R"({"expires_in":86400})", 86400}, {R"({"expires_in":100000})", 86400},
        {R"({"expires_in":"x"})", 3600}, {R"({"expires_in":"100"})", 3600}, {R"({"expires_in":-1})", 3600},
        {R"({"expires_in":1.5})", 3600}, {R"({"expires_in":null})", 3600}, {R"({})", 3600}};
    for (auto [answer, lifetime] : cases)
        EXPECT_EQ(token_lifetime(json::parse(answer)), lifetime) << answer;
}

// Each status is served with a JSON body, and only the listed ones get their own sentence. 204 is
// served with an empty body, which fails parsing.
TEST_F(GoogleClientTest, EveryStatusHasItsSentence)
{
    const std::pair<int, std::string_view> cases[] = {{400, sentences::kGoogleCouldNotAuthorize},
        {401, sentences::kGoogleCouldNotAuthorize}, {403, sentences::kGoogleDeniedAccess},
        {404, sentences::kGoogleItemUnavailable}, {429, sentences::kGoogleRequestLimit},
        {410, sentences::kGoogleCouldNotComplete}, {500, sentences::kGoogleCouldNotComplete},
        {503, sentences::kGoogleCouldNotComplete}, {204, sentences::kGoogleInvalidResponse}};
    for (auto [status, sentence] : cases) {
        SCOPED_TRACE(status);
        google_->answer("GET", "/status", FakeGoogle::json(status == 204 ? "" : R"({"fine":true})", status));
        EXPECT_EQ(get("/status").error(), sentence);
    }
    // The redirect is not followed: the 3xx ends with the generic sentence and /ok is never
    // requested.
    google_->answer("GET", "/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("https://gmail.googleapis.com/ok");
    });
    google_->answer("GET", "/ok", FakeGoogle::json("{}"));
    EXPECT_EQ(get("/moved").error(), sentences::kGoogleCouldNotComplete);
    for (const auto& request : google_->received())
        EXPECT_NE(request.path, "/ok");

    // Whitespace around the JSON is accepted; a truncated document is not.
    google_->answer("GET", "/spaced", FakeGoogle::json(" \n{\"a\":[1]}\t"));
    EXPECT_EQ(get("/spaced"), json({{"a", {1}}}));
    google_->answer("GET", "/broken", FakeGoogle::json("{\"a\":"));
    EXPECT_EQ(get("/broken").error(), sentences::kGoogleInvalidResponse);
}

// A JSON string of exactly kMaxGoogleBodyBytes bytes, quotes included, is accepted; one extra byte
// is refused as too much data.
TEST_F(GoogleClientTest, BodyLimitIsExact)
{
    const std::string exact = "\"" + std::string(kMaxGoogleBodyBytes - 2, 'a') + "\"";
    google_->answer("GET", "/exact", FakeGoogle::json(exact));
    google_->answer("GET", "/over", FakeGoogle::json(exact + " "));
    auto accepted = get("/exact");
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(accepted->get_ref<const std::string&>().size(), kMaxGoogleBodyBytes - 2);
    EXPECT_EQ(get("/over").error(), sentences::kGoogleTooMuchData);
}

// The server announces 100 bytes but writes 5 and stops, so the failure comes after the head has
// arrived.
TEST_F(GoogleClientTest, TransferFailuresBeforeAndAfterTheHead)
{
    google_->answer("GET", "/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false;
            sink.write("{\"a\":", 5);
            return true;
        });
    });
    EXPECT_EQ(get("/cut").error(), sentences::kGoogleResponseInterrupted);

    // Plain HTTP is refused before anything is sent.
    auto client = build_google_client();
    ASSERT_TRUE(client);
    EXPECT_EQ(send_google_request(*client, google_request("GET", "http://gmail.googleapis.com/x")).error(),
        sentences::kCouldNotReachGoogle);
    ::setenv("MIREL_TEST_CONNECT_TO", "gmail.googleapis.com:443:127.0.0.1:1", 1);
    EXPECT_EQ(get("/x").error(), sentences::kCouldNotReachGoogle);
}

// Sends two requests on one client. The query is form-encoded after the path, the bearer header is
// sent, and json_body writes compactly with the JSON content type. Both requests arrive from the
// same client port, so the connection is reused.
TEST_F(GoogleClientTest, RequestsCarryQueryBearerAndBodyOnOneConnection)
{
    google_->answer("GET", "/gmail/v1/users/me/messages", FakeGoogle::json(R"({"messages":[]})"));
    google_->answer("POST", "/gmail/v1/users/me/messages/send", FakeGoogle::json(R"({"id":"1"})"));
    auto client = build_google_client();
    ASSERT_TRUE(client);
    GoogleRequest search = google_request("GET", std::string(kGmailRoot) + "/gmail/v1/users/me/messages");
    search.add_query("q", "from:a b&c").add_query("maxResults", "5").bearer("tok");
    ASSERT_TRUE(send_google_request(*client, std::move(search)));
    GoogleRequest send = google_request("POST", std::string(kGmailRoot) + "/gmail/v1/users/me/messages/send");
    send.bearer("tok").json_body({{"raw", "abc"}});
    ASSERT_TRUE(send_google_request(*client, std::move(send)));

    auto received = google_->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].target, "/gmail/v1/users/me/messages?q=from%3Aa+b%26c&maxResults=5");
    EXPECT_EQ(received[0].authorization, "Bearer tok");
    EXPECT_EQ(received[0].host, "gmail.googleapis.com");
    EXPECT_EQ(received[1].body, R"({"raw":"abc"})");
    EXPECT_EQ(received[1].contentType, "application/json");
    EXPECT_EQ(received[0].clientPort, received[1].clientPort);
}

} // namespace
} // namespace mirel_desktop_lib::connections
