// Runtime's server start and stop against the fake llama-server, in process,
// with readiness shortened so that "never ready" ends quickly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <mutex>

#include "common/fs/files.h"
#include "native/llama/Runtime.h"
#include "native/llama/testing/GgufFiles.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;

// Each test gets its own temporary folder holding one installed model, "acme/tiny", whose single
// weights file is a tiny GGUF. The runtime looks for the server program among the test fakes and
// runs on a fixed hardware profile, so the outcome does not depend on the machine running the
// tests.
class RuntimeServerTest : public ::testing::Test {
protected:
    RuntimeServerTest()
        : runtime(dir / "root", {})
    {
        model.id = "acme/tiny";
        // The declared size is taken from the weights written below, so the entry and the file on
        // disk agree.
        model.files = {{"w.gguf", static_cast<std::int64_t>(weights.size()), std::string(64, 'a'), true}};
        std::filesystem::create_directories(runtime.store().modelFolder(model));
        EXPECT_TRUE(writeFileAtomically(runtime.store().modelFolder(model) / "w.gguf", weights));
        runtime.setServerFolder(mirel::testing::buildDirectory() / "fakes");
        Hardware hardware;
        hardware.memoryBytes = 32ull << 30;
        hardware.gpuBudgetBytes = hardware.memoryBytes;
        hardware.cores = 8;
        hardware.device = "Test CPU";
        // 1ll << 40 is 1,099,511,627,776 bytes of free storage reported, whatever the disk really
        // has.
        hardware.freeBytesOverride = 1ll << 40;
        runtime.catalog().setHardware(hardware);
        // Five polls 10 ms apart give up after roughly 50 ms instead of the default 600 polls of
        // 200 ms, which is about two minutes.
        runtime.setReadiness({.attempts = 5, .pause = 10ms});
    }
    // The variable is set process-wide, so it is cleared here; otherwise the next test would start
    // its server with this test's script.
    ~RuntimeServerTest() override { ::unsetenv("MIREL_FAKE_LLAMA_SCRIPT"); }

    // A server started after this call inherits the variable, so the script must be written before
    // startServer is called.
    void script(const std::string& json)
    {
        ASSERT_TRUE(writeFileAtomically(dir / "script.json", json));
        ::setenv("MIREL_FAKE_LLAMA_SCRIPT", (dir / "script.json").c_str(), 1);
    }

    // This member must stay declared before runtime, because runtime's initializer builds its root
    // from it.
    mirel::testing::TempDir dir;
    Runtime runtime;
    Model model;
    const std::string weights = testing::tinyGguf("weights");
};

TEST_F(RuntimeServerTest, AServerThatNeverAnswersWithAnObjectIsStoppedAfterTheLastPoll)
{
    // Neither script ever answers with a JSON object, so both run out of polls with the
    // load-timeout sentence and leave no server or loaded model behind.
    for (const char* never : {R"({"models":"array"})", R"({"loading":-1})"}) {
        script(never);
        auto started = runtime.startServer(model, runtime.store().modelFolder(model));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "The local model took too long to load.") << never;
        EXPECT_FALSE(runtime.hasServer());
        EXPECT_FALSE(runtime.loaded());
    }
}

TEST_F(RuntimeServerTest, ReadyAfterLoadingThenStoppedOnRequest)
{
    script(R"({"loading":3})");
    // The server first reports three loading answers, so this test restores 600 polls. At 10 ms
    // each, that allows up to about 6 s.
    runtime.setReadiness({.attempts = 600, .pause = 10ms});
    auto started = runtime.startServer(model, runtime.store().modelFolder(model));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(runtime.loaded(), "acme/tiny");
    EXPECT_TRUE(runtime.endpoint().starts_with("http://127.0.0.1:"));

    // A call without a payload is sent as a GET.
    auto models = runtime.sendData("/v1/models", std::nullopt);
    ASSERT_TRUE(models) << models.error();
    EXPECT_EQ(models->status, 200);
    // send fails on a non-200 answer, and the error is the server's own message.
    auto unknown = runtime.send("/v1/unknown", nlohmann::json::object());
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "File Not Found");

    const std::string endpoint = runtime.endpoint();
    runtime.stopServer();
    EXPECT_FALSE(runtime.hasServer());
    EXPECT_FALSE(runtime.loaded());
    EXPECT_EQ(runtime.endpoint(), endpoint) << "the address stays after a stop";
    // After the stop, the kept address has nothing behind it, so the exchange must fail.
    EXPECT_FALSE(runtime.sendData("/v1/models", std::nullopt)) << "the server still answers";
    runtime.stopServer(); // nothing left to stop
    EXPECT_FALSE(runtime.hasServer());
}

TEST_F(RuntimeServerTest, APortTakenBeforeTheServerStartsNeverSeesTheToken)
{
    // Another process bound the port between our reservation and the
    // server's start, and answers everything as a ready server would.
    std::mutex mutex;
    std::vector<std::string> credentials;
    mirel::testing::LoopbackHttpServer squatter;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // Both headers are joined into one string, so a single search below finds the token in
        // either of them.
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
    // The reserver hands out a port that the squatter already holds, so the server cannot bind it.
    runtime.setPortReserver([port]() -> tl::expected<int, std::string> { return port; });
    runtime.setReadiness({.attempts = 100, .pause = 10ms});
    script("{}");

    auto started = runtime.startServer(model, runtime.store().modelFolder(model));
    ASSERT_FALSE(started) << "an answer from another process's socket was taken as the server's";
    // Whether the squatter answered first or the server gave up on its
    // port first, the start fails as one that did not become ready.
    EXPECT_TRUE(started.error() == "The local model took too long to load."
        || started.error() == "The local inference engine stopped while loading the model.")
        << started.error();
    EXPECT_FALSE(runtime.hasServer());
    EXPECT_FALSE(runtime.loaded());
    // The squatter's handlers push from its own threads, so the list is read under the same lock.
    std::lock_guard lock(mutex);
    // If the squatter received no request, the list is empty and the loop checks nothing.
    for (const auto& credential : credentials)
        EXPECT_EQ(credential.find(runtime.token()), std::string::npos) << "the squatter got the token";
}

TEST_F(RuntimeServerTest, TheTokenIsTwoUuidsMadeAfreshForEachRun)
{
    // 72 characters is two 36-character textual UUIDs.
    EXPECT_EQ(runtime.token().size(), 72u);
    Runtime other(dir / "other", {});
    EXPECT_NE(runtime.token(), other.token());
}

} // namespace
} // namespace mirel::llama
