// The server's start and stop against the fake llama-server, in process,
// with readiness shortened so that "never ready" ends quickly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <mutex>

#include "common/fs/files.h"
#include "native/llama/InferenceServer.h"
#include "native/llama/testing/GgufFiles.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;

class InferenceServerTest : public ::testing::Test {
protected:
    InferenceServerTest()
        : store(dir / "root")
        , server(store)
    {
        model.id = "acme/tiny";
        model.files = {{"w.gguf", static_cast<std::int64_t>(weights.size()), std::string(64, 'a'), true}};
        std::filesystem::create_directories(store.modelFolder(model));
        EXPECT_TRUE(writeFileAtomically(store.modelFolder(model) / "w.gguf", weights));
        server.setProgramFolder(mirel::testing::buildDirectory() / "fakes");
        server.setReadiness({.attempts = 5, .pause = 10ms});
    }
    ~InferenceServerTest() override { ::unsetenv("MIREL_FAKE_LLAMA_SCRIPT"); }

    void script(const std::string& json)
    {
        ASSERT_TRUE(writeFileAtomically(dir / "script.json", json));
        ::setenv("MIREL_FAKE_LLAMA_SCRIPT", (dir / "script.json").c_str(), 1);
    }

    tl::expected<void, std::string> start() { return server.start(model, store.modelFolder(model), 8192); }

    mirel::testing::TempDir dir;
    ModelStore store;
    InferenceServer server;
    Model model;
    const std::string weights = testing::tinyGguf("weights");
};

TEST_F(InferenceServerTest, AServerThatNeverAnswersWithAnObjectIsStoppedAfterTheLastPoll)
{
    for (const char* never : {R"({"models":"array"})", R"({"loading":-1})"}) {
        script(never);
        auto started = start();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "The local model took too long to load.") << never;
        EXPECT_FALSE(server.running());
        EXPECT_FALSE(server.loaded());
    }
}

TEST_F(InferenceServerTest, ReadyAfterLoadingThenStoppedOnRequest)
{
    script(R"({"loading":3})");
    server.setReadiness({.attempts = 600, .pause = 10ms});
    auto started = start();
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(server.loaded(), "acme/tiny");
    EXPECT_TRUE(server.endpoint().starts_with("http://127.0.0.1:"));

    auto models = server.sendData("/v1/models", std::nullopt);
    ASSERT_TRUE(models) << models.error();
    EXPECT_EQ(models->status, 200);
    auto unknown = server.send("/v1/unknown", nlohmann::json::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "File Not Found");

    const std::string endpoint = server.endpoint();
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(server.loaded());
    EXPECT_EQ(server.endpoint(), endpoint) << "the address stays after a stop";
    EXPECT_FALSE(server.sendData("/v1/models", std::nullopt)) << "the server still answers";
    server.stop(); // nothing left to stop
    EXPECT_FALSE(server.running());
}

TEST_F(InferenceServerTest, APortTakenBeforeTheServerStartsNeverSeesTheToken)
{
    // Another process bound the port between our reservation and the
    // server's start, and answers everything as a ready server would.
    std::mutex mutex;
    std::vector<std::string> credentials;
    mirel::testing::LoopbackHttpServer squatter;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        credentials.push_back(req.get_header_value("Authorization") + req.get_header_value("X-Api-Key"));
        res.set_content(R"({"object":"list","data":[]})", "application/json");
    };
    squatter.routes().Get(".*", record);
    squatter.routes().Post(".*", record);
    // As another user's process: the port is not shared (SO_REUSEPORT needs
    // the same user), and the socket is not inherited by the server we start.
    squatter.routes().set_socket_options([](int fd) {
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    });
    squatter.start();
    const int port = squatter.port();
    server.setPortReserver([port]() -> tl::expected<int, std::string> { return port; });
    server.setReadiness({.attempts = 100, .pause = 10ms});
    script("{}");

    auto started = start();
    ASSERT_FALSE(started) << "an answer from another process's socket was taken as the server's";
    // Whether the squatter answered first or the server gave up on its
    // port first, the start fails as one that did not become ready.
    EXPECT_TRUE(started.error() == "The local model took too long to load."
        || started.error() == "The local inference engine stopped while loading the model.")
        << started.error();
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(server.loaded());
    std::lock_guard lock(mutex);
    for (const auto& credential : credentials)
        EXPECT_EQ(credential.find(server.token()), std::string::npos) << "the squatter got the token";
}

TEST_F(InferenceServerTest, TheTokenIsTwoUuidsMadeAfreshForEachRun)
{
    EXPECT_EQ(server.token().size(), 72u);
    InferenceServer other(store);
    EXPECT_NE(server.token(), other.token());
}

} // namespace
} // namespace mirel::llama
