#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "src/plugins/plugin_client.h"
#include "src/plugins/registry.h"
#include "tests/fakes/fake_code_host.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::plugins {
namespace {

using mirel::testing::FakeCodeHost;

TEST(PluginUrlRule, OnlyHttpsOnPort443ToTheRegistryHostsWithoutCredentials)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://github.com/o/r/releases/download/v1/a.zip", true},
        {"https://api.github.com/repos", true},
        {"https://raw.githubusercontent.com/x", true},
        {"https://release-assets.githubusercontent.com/x", true},
        {"https://objects.githubusercontent.com/x", true},
        {"https://GitHub.com:443/x", true},
        {"https://github.com:8443/x", false},
        {"http://github.com/x", false},
        {"https://user@github.com/x", false},
        {"https://user:secret@github.com/x", false},
        {"https://gist.github.com/x", false},
        {"https://github.com.example.org/x", false},
        {"ftp://github.com/x", false},
    };
    for (const auto& one : cases) {
        auto url = parse_plugin_url(one.url);
        ASSERT_TRUE(url) << one.url;
        EXPECT_EQ(is_allowed_plugin_url(*url), one.allowed) << one.url;
    }
    EXPECT_FALSE(parse_plugin_url("not a url"));
    EXPECT_FALSE(parse_plugin_url("/relative/only"));
}

class PluginFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host_.redirectHere();
        auto made = plugin_http_client();
        ASSERT_TRUE(made) << made.error();
        client_ = *made;
    }
    void TearDown() override { FakeCodeHost::stopRedirecting(); }

    [[nodiscard]] tl::expected<std::string, std::string> fetch(const std::string& path, std::size_t limit = 1000)
    {
        return fetch_plugin_bytes(client_, "https://raw.githubusercontent.com" + path, limit);
    }

    mirel::testing::TempDir folder_;
    FakeCodeHost host_{folder_.path()};
    PluginHttpClient client_;
};

constexpr const char* kUnreachable = "Could not reach the plugin registry. Check your connection and retry.";

TEST_F(PluginFetchTest, FollowsFiveRedirectsButNotASixthAndSendsTheUserAgentEachTime)
{
    // /hop/N redirects to /hop/N-1, /hop/0 answers; the first hop is relative,
    // the others absolute on other registry hosts.
    host_.answer("/hop/0", FakeCodeHost::body("arrived"));
    host_.answer("/hop/1", FakeCodeHost::redirect("/hop/0"));
    for (int n = 2; n <= 6; ++n)
        host_.answer("/hop/" + std::to_string(n),
            FakeCodeHost::redirect("https://objects.githubusercontent.com/hop/" + std::to_string(n - 1), 301 + (n % 2) * 6));

    auto five = fetch("/hop/5");
    ASSERT_TRUE(five) << five.error();
    EXPECT_EQ(*five, "arrived");
    auto received = host_.received();
    ASSERT_EQ(received.size(), 6u);
    for (const auto& one : received) {
        EXPECT_EQ(one.userAgent, "Mirel-Plugin-Catalog");
        EXPECT_EQ(one.authorization, "");
    }
    EXPECT_EQ(received[0].host, "raw.githubusercontent.com");
    EXPECT_EQ(received[1].host, "objects.githubusercontent.com");

    EXPECT_EQ(fetch("/hop/6"), tl::make_unexpected(std::string(kUnreachable)));
    EXPECT_EQ(host_.receivedFor("/hop/0"), 1u); // the sixth redirect was never followed
}

TEST_F(PluginFetchTest, RedirectsOffTheRegistryHostsAreRefused)
{
    host_.answer("/away", FakeCodeHost::redirect("https://example.org/x"));
    host_.answer("/plain", FakeCodeHost::redirect("http://github.com/x"));
    host_.answer("/port", FakeCodeHost::redirect("https://github.com:8443/x"));
    for (const char* path : {"/away", "/plain", "/port"})
        EXPECT_EQ(fetch(path), tl::make_unexpected(std::string(kUnreachable))) << path;
    EXPECT_EQ(host_.received().size(), 3u);
}

TEST_F(PluginFetchTest, AddressesOutsideTheRuleAreNeverRequested)
{
    const std::string unsupported = "Unsupported plugin download source.";
    for (const char* url : {"https://raw.githubusercontent.com:8443/x", "http://raw.githubusercontent.com/x",
             "https://me@raw.githubusercontent.com/x", "https://example.org/x"})
        EXPECT_EQ(fetch_plugin_bytes(client_, url, 10), tl::make_unexpected(unsupported)) << url;
    EXPECT_EQ(fetch_plugin_bytes(client_, "::", 10), tl::make_unexpected(std::string("Invalid plugin URL.")));
    EXPECT_TRUE(host_.received().empty());
}

TEST_F(PluginFetchTest, StatusAndSizeLimit)
{
    host_.answer("/ten", FakeCodeHost::body("0123456789"));
    host_.answer("/missing", FakeCodeHost::body("nope", 404));
    host_.answer("/chunked", [](const httplib::Request&, httplib::Response& response) {
        // No length in the head: the limit is found while reading.
        response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            sink.write("0123456789", 10);
            sink.write("x", 1);
            sink.done();
            return true;
        });
    });
    EXPECT_EQ(fetch("/ten", 10), std::string("0123456789"));
    EXPECT_EQ(fetch("/ten", 9), tl::make_unexpected(std::string("Plugin download exceeds the size limit.")));
    EXPECT_EQ(fetch("/chunked", 11), std::string("0123456789x"));
    EXPECT_EQ(fetch("/chunked", 10), tl::make_unexpected(std::string("Plugin download exceeds the size limit.")));
    EXPECT_EQ(fetch("/missing"),
        tl::make_unexpected(std::string("Plugin download returned HTTP 404. Try refreshing later.")));
}

TEST_F(PluginFetchTest, OneDeadlineCoversTheWholeChain)
{
    // The server's handler may still be waking up when the test ends: it
    // keeps its own hold on what it waits on.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    auto gate = std::make_shared<Gate>();
    host_.answer("/slow", [gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        gate->released.wait_for(lock, std::chrono::seconds(10), [&] { return gate->done; });
        response.set_content("late", "text/plain");
    });
    host_.answer("/first", FakeCodeHost::redirect("/slow"));
    client_.deadline = std::chrono::milliseconds(300);
    EXPECT_EQ(fetch("/first"), tl::make_unexpected(std::string(kUnreachable)));
    {
        std::lock_guard lock(gate->mutex);
        gate->done = true;
    }
    gate->released.notify_all();
}

} // namespace
} // namespace mirel_desktop_lib::plugins
