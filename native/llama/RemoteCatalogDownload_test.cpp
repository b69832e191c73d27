// The catalog download against a real HTTPS server on loopback, reached
// through the product's own address with verification on.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/fs/files.h"
#include "native/llama/RemoteCatalog.h"
#include "native/llama/Sentences.h"
#include "native/llama/testing/signed_catalog_fixture.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;

// SetUp makes test certificates for this name and hands the loopback server's connect-to value and
// the CA file to the download through two environment variables, so every address built by at()
// reaches the fake server with verification on.
constexpr const char* kHost = "catalog.example.org";

class RemoteCatalogDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Certificates come first because the server is built from them; the routes must be
        // registered before start().
        certificates_ = testing::makeTestCertificates(folder_.path(), {kHost});
        server_ = std::make_unique<testing::LoopbackHttpsServer>(certificates_);
        auto& routes = server_->routes();
        // /exact is exactly 1,000,000 bytes, the largest body the download allows; /over is one
        // byte past it and must fail with the too-large sentence.
        routes.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1'000'000, 'x'), "application/json");
        });
        routes.Get("/over", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1'000'001, 'x'), "application/json");
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no", "text/plain");
        });
        // /moved redirects from https to https and must still deliver /exact's body. /insecure
        // redirects to plain http, which download refuses even though the first address was https.
        routes.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(std::string("https://") + kHost + "/exact");
        });
        routes.Get("/insecure", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(std::string("http://") + kHost + "/exact");
        });
        // Serves whatever the test stored in `envelope` at the time of the request, so a test sets
        // it before its first fetch.
        routes.Get("/catalog.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(envelope, "application/json");
        });
        // Holds its handler for up to 30 s, until TearDown sets release_ and notifies, so the
        // server can be reset without waiting out the full delay.
        routes.Get("/stalls", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, 30s, [this] { return release_; });
            res.set_content("late", "text/plain");
        });
        server_->start();
        ::setenv("MIREL_TEST_CONNECT_TO", server_->connectToFor(kHost).c_str(), 1);
        ::setenv("MIREL_TEST_CA_FILE", certificates_.caFile.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("MIREL_TEST_CONNECT_TO");
        ::unsetenv("MIREL_TEST_CA_FILE");
        {
            // The flag is set under the mutex before notify_all, so a handler that is about to
            // wait sees it in its predicate. This happens before server_.reset() so that a stalled
            // /stalls handler can return.
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
        server_.reset();
    }

    static std::string at(const char* path) { return std::string("https://") + kHost + path; }

    testing::TempDir folder_;
    testing::TestCertificates certificates_;
    std::unique_ptr<testing::LoopbackHttpsServer> server_;
    std::string envelope;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};

TEST_F(RemoteCatalogDownloadTest, AnswersAreCheckedForStatusSchemeAndSize)
{
    struct Case {
        std::string address;
        std::optional<std::string> failure; // none: the body of 1,000,000 bytes
    };
    // The last case is plain http from the start. It fails with the unavailable sentence, the same
    // as the /insecure redirect and the 404.
    const std::vector<Case> cases{
        {at("/exact"), std::nullopt},
        {at("/moved"), std::nullopt},
        {at("/over"), sentences::kCatalogTooLarge},
        {at("/missing"), sentences::kCatalogUnavailable},
        {at("/insecure"), sentences::kCatalogUnavailable},
        {std::string("http://") + kHost + "/exact", sentences::kCatalogUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto body = RemoteCatalog::download(c.address);
        if (c.failure) {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error(), *c.failure);
        } else {
            ASSERT_TRUE(body) << body.error();
            EXPECT_EQ(body->size(), 1'000'000u);
        }
    }
}

// The server answers only after 30 seconds: a download that waited for it
// would have its body.
TEST_F(RemoteCatalogDownloadTest, SilentServerIsGivenUpWithinSeconds)
{
    // With 4 s allowed without progress and 5 s for the whole transfer, the download gives up long
    // before the handler's 30 s wait ends.
    auto body = RemoteCatalog::download(at("/stalls"));
    ASSERT_FALSE(body) << "the download waited for the silent server";
    // No answer arrived, so the failure is the transfer's own message, not the status-or-scheme
    // sentence.
    EXPECT_NE(body.error(), sentences::kCatalogUnavailable); // the transfer's own failure
}

TEST_F(RemoteCatalogDownloadTest, RealFetchFeedsResolutionAndAnInsecureRedirectKeepsTheCache)
{
    testing::TestSigningKey key;
    envelope = fixture::signedEnvelope(key, fixture::payload(1, {fixture::model("acme/remote", 'a')}));
    ManualClock clock{Clock::Wall::now()};
    std::vector<Model> shipped = decodeModels(nlohmann::json::array({fixture::model("acme/shipped", 's')})).value();

    // There is no cache file yet, so this resolve fetches /catalog.json, verifies it with `key`
    // and writes it to catalog-cache/latest.json.
    RemoteCatalog catalog(shipped, fixture::source(key, at("/catalog.json")), folder_ / "catalog-cache", clock);
    auto list = catalog.resolve(folder_.path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "acme/remote");
    EXPECT_EQ(catalog.origin(), "remote");

    // A source whose address now leads to plain http: the cache stays in force.
    clock.advance(6h + 1s);
    // This is a new object whose last attempt is the distant past, and the cache file is now 6 h 1
    // s old, so the refresh runs. The redirect to http fails it, so the cached list stays in
    // force, the attempt is still recorded and latest.json keeps its bytes.
    RemoteCatalog redirected(shipped, fixture::source(key, at("/insecure")), folder_ / "catalog-cache", clock);
    list = redirected.resolve(folder_.path());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "acme/remote");
    EXPECT_EQ(redirected.origin(), "cached");
    EXPECT_EQ(redirected.lastAttempt(), clock.wallNow());
    EXPECT_EQ(readWholeFile(folder_ / "catalog-cache/latest.json").value_or(""), envelope);
}

} // namespace
} // namespace mirel::llama
