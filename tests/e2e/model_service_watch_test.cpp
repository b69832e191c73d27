// The desktop's watch on the model service, as the page sees it: a live
// service that is quiet for a long time (a download waiting on the model
// hub) is never taken for a stopped one.

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fakes/fake_hub.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"

namespace mirel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kFile = "LFM3-Omni-2B-Q4_K_M.gguf";
constexpr std::int64_t kFileBytes = 1 << 20;

class ModelServiceWatch : public testing::DesktopBridge {
protected:
    ModelServiceWatch()
        : hub_(home_ / "certificates", "huggingface.co",
            std::string("/") + testing::kOmni + "/resolve/" + testing::kOmniRevision + "/" + kFile)
    {
    }

    // The omni model offered as one file that the fake hub serves, and the
    // service watched every 20 ms, ended after 200 ms stopped.
    void startWithTheHub()
    {
        std::string content(static_cast<std::size_t>(kFileBytes), '\0');
        for (std::int64_t i = 0; i < kFileBytes; ++i)
            content[static_cast<std::size_t>(i)] = static_cast<char>(testing::FakeModelHub::byteAt(i));
        auto bin = home_ / "bin";
        auto environment = testing::prepareOmniInstallation(home_.path(), resources_.path(), bin, {{kFile, content}},
            json::array(), home_ / "server-log.jsonl");
        environment.emplace_back("MIREL_TEST_SERVICE_WATCH", "20,200");
        hub_.serve(kFileBytes);
        hub_.redirect();
        program_ = bin / "mirel-desktop";
        start(environment);
    }

    // The desktop's model service, once it runs.
    pid_t service() const
    {
        for (pid_t child : testing::childrenOf(desktop_->pid()))
            if (testing::processName(child) == "mirel-llama")
                return child;
        return -1;
    }

    testing::FakeModelHub hub_;
};

TEST_F(ModelServiceWatch, ADownloadThatWaitsOnTheHubIsNeverTakenForAStoppedService)
{
    startWithTheHub();
    hub_.holdAt(kFileBytes / 2);
    ASSERT_TRUE(desktop_->writeJson({{"id", 1}, {"invoke", "download_model"}, {"args", {{"model", testing::kOmni}}}}));
    ASSERT_TRUE(hub_.waitUntilHolding());
    const pid_t waiting = service();
    ASSERT_GT(waiting, 0);
    // Many times the watch's silence with nothing to read, the service
    // asleep in its wait on the hub.
    std::this_thread::sleep_for(1s);
    hub_.release();
    EXPECT_EQ(answer(1), json({{"id", 1}, {"resolve", nullptr}}));
    EXPECT_EQ(service(), waiting);
    EXPECT_EQ(hub_.requests(), 1);
    // Progress reached the page on the way.
    bool progress = false;
    for (const json& line : pending_)
        progress = progress || line.value("event", "") == "model-progress";
    EXPECT_TRUE(progress);
}

} // namespace
} // namespace mirel
