/*
 * Base fixture for sign-in tests that run against fakes. One temporary folder serves the whole
 * suite, while each test gets a fresh FakeGoogle, a log file named after the test, and environment
 * variables telling the fake browser where to log and how to act. SetUp installs default answers
 * for the token and user-information endpoints, which a test can replace before it signs in.
 * setup() ties the test Keychain, the built-in client, the fake browser opener and the manual
 * clock into one SignInSetup, and the helpers poll the browser's log and filter what fake Google
 * received.
 */
#pragma once
// For the sign-in tests: a memory Keychain with a built-in client, the fake
// browser as the opener (what it was shown is read back from its log), and
// fake Google's token and user-information endpoints.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "src/connections/google_scopes.h"
#include "src/connections/sign_in/google_sign_in.h"
#include "src/connections/sign_in/open_url.h"
#include "src/connections/testing/test_keychain.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/child_harness.h"
#include "tests/support/form_pairs.h"

namespace mirel_desktop_lib::connections::testing {

using mirel::testing::formPairs;
using mirel::testing::valueOf;
using Pairs = mirel::testing::FormPairs;

// The same client id that kBuiltIn holds.
inline constexpr std::string_view kClientId = "42-x.apps.googleusercontent.com";
inline constexpr std::string_view kBuiltIn
    = R"({"installed":{"client_id":"42-x.apps.googleusercontent.com","client_secret":"GOCSPX-sec ret"}})";
// Seconds after the wall clock's epoch at which clock_ starts.
inline constexpr std::uint64_t kNow = 1'800'000'000;

// Joins kScopePrefix and a short name, as in scope("gmail.send").
inline std::string scope(std::string_view short_name)
{
    return std::string(kScopePrefix) + std::string(short_name);
}

class SignInFixture : public ::testing::Test {
protected:
    // Created once per suite and deleted after its last test; FakeGoogle's files and every test's
    // log live in it.
    static void SetUpTestSuite() { folder_ = new mirel::testing::TempDir(); }
    static void TearDownTestSuite() { delete folder_; }

    void SetUp() override
    {
        google_ = std::make_unique<mirel::testing::FakeGoogle>(folder_->path());
        google_->redirectHere();
        // One log per test name, removed first so lines from an earlier run are not read back.
        log_ = folder_->path() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
        std::filesystem::remove(log_);
        ::setenv("MIREL_FAKE_BROWSER_LOG", log_.c_str(), 1);
        browser_acts("code");
        // The default token answer grants three Gmail scopes, space-separated, with a 7200-second
        // lifetime.
        answer_token(R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":7200,"scope":")"
            + scope("gmail.readonly") + " " + scope("gmail.send") + " " + scope("gmail.modify") + R"("})");
        answer_user(R"({"email":"ada@example.org","email_verified":true})");
    }
    void TearDown() override
    {
        // Undoes the redirection and the variables set by SetUp and browser_acts.
        mirel::testing::FakeGoogle::stopRedirecting();
        ::unsetenv("MIREL_FAKE_BROWSER_ACT");
        ::unsetenv("MIREL_FAKE_BROWSER_LOG");
    }

    static void browser_acts(const char* act) { ::setenv("MIREL_FAKE_BROWSER_ACT", act, 1); }
    void answer_token(std::string body) { google_->answer("POST", "/token", mirel::testing::FakeGoogle::json(std::move(body))); }
    void answer_user(std::string body) { google_->answer("GET", "/v1/userinfo", mirel::testing::FakeGoogle::json(std::move(body))); }

    UrlOpener browser() const
    {
        UrlOpener opener;
        // The program is the fake browser named by the MIREL_FAKE_BROWSER macro.
        opener.program = MIREL_FAKE_BROWSER;
        return opener;
    }
    SignInSetup setup()
    {
        SignInSetup setup;
        setup.keychain = &keychain_.cache;
        setup.built_in_client = kBuiltIn;
        // The opener is captured by value, so the returned setup does not depend on this call.
        setup.open_url = [opener = browser()](const std::string& url) { return open_url(opener, url); };
        setup.clock = &clock_;
        return setup;
    }

    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The addresses the browser was asked to open, waiting up to `count`.
    std::vector<std::string> opened(std::size_t count = 1) const
    {
        std::vector<std::string> urls;
        // Polls up to 1000 times at 5 ms, about five seconds, rereading the whole log each time;
        // if fewer than `count` arrive it returns what it found.
        for (int tries = 0; tries < 1000; ++tries) {
            urls.clear();
            for (const auto& line : log_lines())
                if (line.starts_with("open "))
                    urls.push_back(line.substr(5));
            if (urls.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return urls;
    }
    // The browser's log of the answer it got, once it has read it whole.
    std::string browser_answer() const
    {
        for (int tries = 0; tries < 1000; ++tries) {
            auto lines = log_lines();
            // Only the last line counts, and only once it starts with "answer "; after about five
            // seconds it gives an empty string.
            if (!lines.empty() && lines.back().starts_with("answer "))
                return lines.back();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    std::vector<mirel::testing::FakeGoogle::Received> received(std::string_view path) const
    {
        std::vector<mirel::testing::FakeGoogle::Received> out;
        // Keeps the requests fake Google received on exactly this path, in the order received()
        // lists them.
        for (auto& r : google_->received())
            if (r.path == path)
                out.push_back(r);
        return out;
    }

    static mirel::testing::TempDir* folder_;
    std::unique_ptr<mirel::testing::FakeGoogle> google_;
    std::filesystem::path log_;
    TestKeychain keychain_;
    mirel::ManualClock clock_{mirel::Clock::Wall::time_point(std::chrono::seconds(kNow))};
};

// Defined inline in the header, so every test file that includes it shares one pointer.
inline mirel::testing::TempDir* SignInFixture::folder_ = nullptr;

} // namespace mirel_desktop_lib::connections::testing
