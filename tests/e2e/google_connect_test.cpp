// Connecting Gmail through the whole program: mirel-desktop on its page
// bridge, the fake browser as its opener, fake Google behind the real
// addresses, and a real keyring in a private session (run it through
// tests/support/with_keyring.sh).

#include <fstream>
#include <thread>

#include "common/crypto/digest.h"
#include "common/encoding/base64.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/form_pairs.h"

namespace mirel::testing {
namespace {

// Prefixes the scope base to a short name such as "gmail.send".
std::string scope(std::string_view short_name)
{
    return "https://www.googleapis.com/auth/" + std::string(short_name);
}

// SetUp starts the desktop with the fake browser acting "code". Tests that need another act reset
// desktop_ and start again.
class GoogleConnect : public DesktopBridge {
protected:
    void SetUp() override
    {
        // The Gmail credential goes to a real keyring, which only the wrapper's private session
        // offers.
        if (!std::getenv("MIREL_TEST_KEYRING"))
            GTEST_SKIP() << "needs the private keyring session of tests/support/with_keyring.sh";
        DesktopBridge::SetUp();
        google_.emplace(certificates_.path());
        // The reply echoes the request's code in "code_for" and grants three Gmail scopes; the
        // first test expects read, write and modify from them.
        google_->answer("POST", "/token", [](const httplib::Request& request, httplib::Response& response) {
            // The exchange carries the verifier whose S256 the consent page
            // announced; the test compares the two below as well.
            auto pairs = formPairs(request.body);
            response.status = 200;
            response.set_content(R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3599,"scope":")"
                    + scope("gmail.readonly") + " " + scope("gmail.send") + " " + scope("gmail.modify")
                    + R"(","code_for":")" + valueOf(pairs, "code") + R"("})",
                "application/json");
        });
        // The email the status later reports for the connection.
        google_->answer("GET", "/v1/userinfo", FakeGoogle::json(R"({"email":"ada@example.org","email_verified":true})"));
        // Redirect only after the answers are registered, so no request finds the fake unready.
        google_->redirectHere();
        // With act "code" the fake browser completes the consent; the exchange then carries
        // "fake-code".
        start({{"MIREL_TEST_FOLDER_OPENER", (buildDirectory() / "tests/fakes/fake-browser").string()},
            {"MIREL_FAKE_BROWSER_LOG", (home_ / "browser.log").string()}, {"MIREL_FAKE_BROWSER_ACT", "code"}});
    }
    void TearDown() override { FakeGoogle::stopRedirecting(); }

    // Lines starting "open " name an opened address; substr(5) drops that prefix.
    std::vector<std::string> browser_opened()
    {
        std::vector<std::string> urls;
        std::ifstream in(home_ / "browser.log");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("open "))
                urls.push_back(line.substr(5));
        return urls;
    }
    // The answer line to `id` exactly as the bridge wrote it.
    std::string raw_answer(int id, const std::string& command)
    {
        // Lines for other ids or events are kept in pending_. The prefix ends with a comma so that
        // id 3 does not match an answer to id 30. An empty string means the stream ended.
        // json::parse throws on a malformed line.
        EXPECT_TRUE(desktop_->writeJson({{"id", id}, {"invoke", command}, {"args", json::object()}}));
        std::string prefix = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            auto line = desktop_->readLine();
            if (!line)
                return {};
            if (line->starts_with(prefix))
                return *line;
            pending_.push_back(json::parse(*line));
        }
    }

    TempDir certificates_;
    std::optional<FakeGoogle> google_;
};

TEST_F(GoogleConnect, ConnectsGmailThroughTheBrowserAndShowsItInTheStatus)
{
    const std::string client = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"s3cret"}})";
    EXPECT_EQ(call(1, "google_configure", {{"configuration", client}}), json({{"id", 1}, {"resolve", nullptr}}));
    // With act "code", the connect resolves only after the browser, the exchange and the user info
    // are done.
    EXPECT_EQ(call(2, "google_connect", {{"service", "gmail"}}), json({{"id", 2}, {"resolve", nullptr}}));

    auto urls = browser_opened();
    ASSERT_EQ(urls.size(), 1u);
    std::string consent_prefix = "https://accounts.google.com/o/oauth2/v2/auth?";
    ASSERT_TRUE(urls[0].starts_with(consent_prefix)) << urls[0];
    auto consent = formPairs(std::string_view(urls[0]).substr(consent_prefix.size()));
    // The names must come in exactly this order.
    EXPECT_EQ(namesOf(consent), (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope",
                                     "state", "code_challenge", "code_challenge_method", "access_type", "prompt"}));
    EXPECT_EQ(valueOf(consent, "client_id"), "42-x.apps.googleusercontent.com");

    std::vector<FakeGoogle::Received> tokens;
    for (auto& received : google_->received())
        if (received.path == "/token")
            tokens.push_back(received);
    ASSERT_EQ(tokens.size(), 1u);
    auto exchange = formPairs(tokens[0].body);
    EXPECT_EQ(namesOf(exchange), (std::vector<std::string>{"client_id", "client_secret", "redirect_uri",
                                      "grant_type", "code", "code_verifier"}));
    EXPECT_EQ(valueOf(exchange, "client_secret"), "s3cret");
    // The exchange must repeat the redirect the consent named.
    EXPECT_EQ(valueOf(exchange, "redirect_uri"), valueOf(consent, "redirect_uri"));
    EXPECT_EQ(valueOf(exchange, "code"), "fake-code");
    // PKCE S256: the base64url SHA-256 of the verifier must equal the challenge announced on the
    // consent page.
    auto digest = Digest::create(DigestAlgorithm::Sha256).value();
    digest.update(valueOf(exchange, "code_verifier"));
    EXPECT_EQ(base64UrlEncode(digest.finish()), valueOf(consent, "code_challenge"));

    // Compared as raw text, so key order and the null email of the unconnected calendar count too.
    EXPECT_EQ(raw_answer(3, "google_status"),
        R"({"id":3,"resolve":{"configured":true,"connections":[)"
        R"({"id":"calendar","email":null,"capabilities":{"read":false,"write":false,"calendars":false,"modify":false}},)"
        R"({"id":"gmail","email":"ada@example.org","capabilities":{"read":true,"write":true,"calendars":false,"modify":true}}]}})");

    // Events seen while waiting for answers; exactly one connection change is expected.
    int changed = 0;
    for (const auto& line : pending_)
        changed += line.value("event", "") == "google-connections-changed" ? 1 : 0;
    EXPECT_EQ(changed, 1);

    EXPECT_EQ(call(4, "google_help", {{"page", "help"}}), json({{"id", 4}, {"reject", "Unknown setup page."}}));
    // The listed id is lowercase "calendar"; the capitalized name is rejected.
    EXPECT_EQ(call(5, "google_connect", {{"service", "Calendar"}}), json({{"id", 5}, {"reject", "Unknown connection."}}));
}

TEST_F(GoogleConnect, TheStatusAnswersAtOnceWhileASignInWaitsForTheBrowser)
{
    // Restarted with act "none", so the browser only logs the consent address and the sign-in
    // stays open.
    desktop_.reset();
    start({{"MIREL_TEST_FOLDER_OPENER", (buildDirectory() / "tests/fakes/fake-browser").string()},
        {"MIREL_FAKE_BROWSER_LOG", (home_ / "browser.log").string()}, {"MIREL_FAKE_BROWSER_ACT", "none"}});
    // The keyring may hold a connection of an earlier test.
    EXPECT_EQ(call(10, "google_disconnect", {{"service", "gmail"}}), json({{"id", 10}, {"resolve", nullptr}}));
    const std::string client = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"s3cret"}})";
    EXPECT_EQ(call(1, "google_configure", {{"configuration", client}}), json({{"id", 1}, {"resolve", nullptr}}));
    // The user is in the browser and the menu opens on Services meanwhile.
    ASSERT_TRUE(desktop_->writeJson({{"id", 2}, {"invoke", "google_connect"}, {"args", {{"service", "gmail"}}}}));
    // Polls up to 2000 × 5 ms, i.e. 10 s, for the consent page to be opened.
    for (int tries = 0; tries < 2000 && browser_opened().empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(browser_opened().size(), 1u);
    // Answers while the sign-in is pending; Gmail is still unconnected.
    EXPECT_EQ(raw_answer(3, "google_status"),
        R"({"id":3,"resolve":{"configured":true,"connections":[)"
        R"({"id":"calendar","email":null,"capabilities":{"read":false,"write":false,"calendars":false,"modify":false}},)"
        R"({"id":"gmail","email":null,"capabilities":{"read":false,"write":false,"calendars":false,"modify":false}}]}})");
    EXPECT_EQ(call(4, "google_cancel", json::object()), json({{"id", 4}, {"resolve", nullptr}}));
    // The cancel rejects the pending connect with this message.
    EXPECT_EQ(answer(2), json({{"id", 2}, {"reject", "Google sign-in canceled."}}));
}

TEST_F(GoogleConnect, HelpOpensTheConsolesApiLibrary)
{
    // The fake browser only logs an address that is not a consent page when
    // told to do nothing else with it.
    desktop_.reset();
    start({{"MIREL_TEST_FOLDER_OPENER", (buildDirectory() / "tests/fakes/fake-browser").string()},
        {"MIREL_FAKE_BROWSER_LOG", (home_ / "browser.log").string()}, {"MIREL_FAKE_BROWSER_ACT", "none"}});
    EXPECT_EQ(call(1, "google_help", {{"page", "apis"}}), json({{"id", 1}, {"resolve", nullptr}}));
    // The help page goes to the opener as it is, with no consent handling.
    EXPECT_EQ(browser_opened(), (std::vector<std::string>{"https://console.cloud.google.com/apis/library"}));
}

} // namespace
} // namespace mirel::testing
