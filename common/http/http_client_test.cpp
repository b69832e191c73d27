// The HTTP client against real loopback servers: TLS verified against a
// test CA, the product's address redirected to loopback, caps and redirects.

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/http/http_client.h"
#include "common/http/test_redirect.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"

namespace mirel::http {
namespace {

TEST(TestRedirect, KeepsOnlyLoopbackTargets)
{
    auto kept = loopbackConnectTo(
        "a.example:443:127.0.0.1:8443,b.example:443:10.0.0.1:443,c.example:443:localhost:1,d:443:[::1]:2,bad,"
        "e:443:127.0.0.1.evil.com:3");
    EXPECT_EQ(kept, (std::vector<std::string>{"a.example:443:127.0.0.1:8443", "c.example:443:localhost:1", "d:443:[::1]:2"}));
}

// The folder and certificates are made once for the whole suite. folder_ is held on the heap so
// that TearDownTestSuite can delete it after the last test.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new testing::TempDir();
        // The certificate names only files.example.org, and the mismatch checks below rely on
        // that.
        certificates_ = testing::makeTestCertificates(folder_->path(), {"files.example.org"});
    }
    static void TearDownTestSuite() { delete folder_; }

    static testing::TempDir* folder_;
    static testing::TestCertificates certificates_;
};

testing::TempDir* HttpClientTest::folder_ = nullptr;
testing::TestCertificates HttpClientTest::certificates_;

TEST_F(HttpClientTest, UntrustedCertificateFails)
{
    testing::LoopbackHttpsServer server(certificates_);
    server.routes().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server.start();
    // Without the test CA the system trust store does not know the server.
    auto result = perform({.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x"});
    EXPECT_FALSE(result);
}

TEST_F(HttpClientTest, RealAddressReachesTheLoopbackFakeWithVerificationOn)
{
    testing::LoopbackHttpsServer server(certificates_);
    server.routes().Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.start();
    ::setenv("MIREL_TEST_CONNECT_TO", server.connectToFor("files.example.org").c_str(), 1);
    ::setenv("MIREL_TEST_CA_FILE", certificates_.caFile.c_str(), 1);
    // The two variables steer every perform until they are unset. This request goes to the
    // loopback server under its real name, and it passes verification only through the test CA.
    auto result = perform({.url = "https://files.example.org/file", .httpsOnly = true});
    // A name the certificate does not carry still fails verification.
    auto wrongName = perform({.url = "https://other.example.org/file"});
    ::setenv("MIREL_TEST_CONNECT_TO", ("other.example.org:443:127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    // other.example.org now reaches the same server, but the certificate does not carry that name,
    // so verification fails even with the test CA set.
    auto mismatched = perform({.url = "https://other.example.org/file"});
    ::unsetenv("MIREL_TEST_CONNECT_TO");
    ::unsetenv("MIREL_TEST_CA_FILE");
    // The assertions run only after unsetenv, so a failed assertion cannot leave the hooks set for
    // later tests.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, "ok");
    EXPECT_FALSE(wrongName);
    EXPECT_FALSE(mismatched);
}

TEST_F(HttpClientTest, PlainHttpCapsStreamingAndRedirects)
{
    testing::LoopbackHttpServer server;
    server.routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'x'), "text/plain");
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
    server.routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 201;
        res.set_content(req.body + "|" + req.get_header_value("X-Test"), "text/plain");
    });
    std::vector<std::string> acceptSeen;
    server.routes().Get("/accept", [&](const httplib::Request& req, httplib::Response&) {
        acceptSeen.push_back(req.has_header("Accept") ? req.get_header_value("Accept") : "(none)");
    });
    server.start();
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    // The 1000-byte body is over the cap of 999, so the request fails with the given message. With
    // a cap of exactly 1000 it passes, so only a body larger than the cap fails.
    auto capped = perform({.url = base + "/big", .maxBodyBytes = 999, .tooLargeMessage = "Too big."});
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "Too big.");
    auto exact = perform({.url = base + "/big", .maxBodyBytes = 1000});
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->body.size(), 1000u);

    std::size_t streamed = 0;
    std::int64_t lastProgress = 0;
    // With a sink set, the body goes to the callback and Response::body stays empty. The last
    // progress report equals the full 1000 bytes received.
    auto sunk = perform({.url = base + "/big",
        .sink = [&](std::string_view chunk) { streamed += chunk.size(); return true; },
        .progress = [&](std::int64_t received, std::optional<std::int64_t>) { lastProgress = received; }});
    ASSERT_TRUE(sunk);
    EXPECT_EQ(streamed, 1000u);
    EXPECT_TRUE(sunk->body.empty());
    EXPECT_EQ(lastProgress, 1000);

    // Without followRedirects the 302 itself is the response. With it, the client fetches /big,
    // and finalUrl names the target.
    auto notFollowed = perform({.url = base + "/moved"});
    ASSERT_TRUE(notFollowed);
    EXPECT_EQ(notFollowed->status, 302);
    auto followed = perform({.url = base + "/moved", .followRedirects = true});
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->status, 200);
    EXPECT_EQ(followed->finalUrl, base + "/big");

    // Under httpsOnly, plain http is refused. Without notHttpsMessage the error is the transfer's
    // own text; with it, the error is exactly that message.
    EXPECT_FALSE(perform({.url = base + "/big", .httpsOnly = true}));
    auto refused = perform({.url = base + "/big", .httpsOnly = true, .notHttpsMessage = "Not secure."});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not secure.");

    ASSERT_TRUE(perform({.url = base + "/accept"}));
    ASSERT_TRUE(perform({.url = base + "/accept", .sendDefaultAccept = false}));
    ASSERT_TRUE(perform({.url = base + "/accept", .headers = {{"Accept", "text/plain"}}}));
    EXPECT_EQ(acceptSeen, (std::vector<std::string>{"*/*", "(none)", "text/plain"}));

    // The lookup by "Content-Type" succeeds although stored names are lower case.
    auto posted = perform({.method = "POST", .url = base + "/echo", .headers = {{"X-Test", "yes"}}, .body = "data"});
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 201);
    EXPECT_EQ(posted->body, "data|yes");
    EXPECT_EQ(posted->header("Content-Type"), "text/plain");
}

TEST_F(HttpClientTest, ClientKeepsItsConnectionAndStopsFailedAnswersAtTheHead)
{
    testing::LoopbackHttpServer server;
    // The server handlers record the client's source port under a lock. Equal ports show that one
    // connection was reused.
    std::vector<int> clientPorts;
    std::mutex portsMutex;
    auto remember = [&](const httplib::Request& req) {
        std::lock_guard lock(portsMutex);
        clientPorts.push_back(req.remote_port);
    };
    server.routes().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
        remember(req);
        res.set_content("{}", "application/json");
    });
    server.routes().Get("/gone", [&](const httplib::Request& req, httplib::Response& res) {
        remember(req);
        res.status = 404;
        res.set_content(std::string(1000, 'x'), "text/plain");
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes, sends 10, then hangs up.
        res.set_content_provider(1000, "text/plain", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The second call of the provider returns false, so the server stops after 10 of the
            // 1000 announced bytes.
            if (offset > 0)
                return false;
            sink.write("0123456789", 10);
            return true;
        });
    });
    server.start();
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    auto client = Client::create();
    ASSERT_TRUE(client);
    for (int i = 0; i < 2; ++i) {
        // "{}" is 2 bytes, well within the cap of 10.
        auto ok = client->send({.url = base + "/ok", .maxBodyBytes = 10, .onlySuccessBody = true});
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->body, "{}");
    }
    bool sinkCalled = false;
    // The 404 body of 1000 bytes would break the cap of 10. onlySuccessBody ends the transfer at
    // the head, so the request succeeds with the status and an empty body.
    auto gone = client->send({.url = base + "/gone", .maxBodyBytes = 10, .onlySuccessBody = true});
    ASSERT_TRUE(gone) << gone.error().message;
    EXPECT_EQ(gone->status, 404);
    EXPECT_TRUE(gone->body.empty());
    // A sink is likewise never called for a final answer that is not 2xx.
    auto streamedGone = client->send({.url = base + "/gone",
        .sink = [&](std::string_view) { return sinkCalled = true; },
        .onlySuccessBody = true});
    ASSERT_TRUE(streamedGone);
    EXPECT_FALSE(sinkCalled);
    {
        std::lock_guard lock(portsMutex);
        // The handlers were hit four times: /ok twice and /gone twice.
        ASSERT_EQ(clientPorts.size(), 4u);
        // The second request went out on the first one's connection.
        EXPECT_EQ(clientPorts[0], clientPorts[1]);
    }

    // The redirect is not followed, so the 302 is the final answer. As a non-2xx answer it comes
    // back with its status only.
    auto moved = client->send({.url = base + "/moved", .onlySuccessBody = true});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    // A 204 is 2xx but carries no body, so the body stays empty.
    auto empty = client->send({.url = base + "/empty", .onlySuccessBody = true});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 204);
    EXPECT_TRUE(empty->body.empty());

    // Whether the peer answered before things went wrong.
    auto tooLarge = client->send({.url = base + "/gone", .maxBodyBytes = 10});
    // Without onlySuccessBody, the 404 body is read and runs over the cap of 10, and this happens
    // after the head arrived.
    ASSERT_FALSE(tooLarge);
    EXPECT_TRUE(tooLarge.error().headArrived);
    EXPECT_TRUE(tooLarge.error().tooLarge);
    // The body stops short of its announced length after the head arrived. That is a broken-off
    // answer, not an oversized one.
    auto cut = client->send({.url = base + "/cut"});
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().headArrived);
    EXPECT_FALSE(cut.error().tooLarge);
    // The http address is refused under httpsOnly, so there is no answer and no head.
    auto https = client->send({.url = base + "/ok", .httpsOnly = true});
    ASSERT_FALSE(https);
    EXPECT_FALSE(https.error().headArrived);
}

TEST_F(HttpClientTest, NoHeadWhenNothingAnswers)
{
    // The server is started and then destroyed at the end of the scope, so its port normally has
    // no listener and the connection is refused.
    int port = 0;
    {
        testing::LoopbackHttpServer closed;
        closed.start();
        port = closed.port();
    }
    auto client = Client::create();
    ASSERT_TRUE(client);
    auto refused = client->send({.url = "http://127.0.0.1:" + std::to_string(port) + "/x"});
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().headArrived);
    EXPECT_FALSE(refused.error().timedOut) << "refused is not silent";

    // A listener that takes connections (the kernel does, for a stopped
    // process) and never answers: the time limit ends it, said as such.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed address leaves port 0, so bind takes a free port from the kernel, and getsockname
    // reads it back. With a backlog of 4, the kernel completes the handshake although accept is
    // never called.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The 200 ms total limit is the only thing that ends this transfer, so the failure must be
    // marked timedOut.
    auto silent = client->send({.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x",
        .totalTimeout = std::chrono::milliseconds(200)});
    ::close(listener);
    ASSERT_FALSE(silent);
    EXPECT_TRUE(silent.error().timedOut) << silent.error().message;
    EXPECT_FALSE(silent.error().headArrived);
}

} // namespace
} // namespace mirel::http
