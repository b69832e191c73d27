// A keyring that takes calls and never answers, through the whole desktop
// program: a fake Secret Service on a private session bus owns the
// service's name and replies to nothing, Gmail and Calendar are switched on
// (so every prompt asks the keyring for its connections), and the real
// mirel-llama answers through the fake inference server. A prompt still
// reaches the model, without the Google tools, and the services page hears
// that the keyring did not answer. How long the keyring holds them is a
// benchmark's goal (bench/silent_keyring_bench.cpp).

#include <chrono>

#include <gtest/gtest.h>

#include "native/llama/testing/ServiceHarness.h"
#include "src/sentences.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"
#include "tests/support/private_bus.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::completion;
using testing::kOmni;


class SilentKeyring : public testing::DesktopBridge {
protected:
    SilentKeyring() : server_log_(home_ / "server-log.jsonl") {}

    void SetUp() override
    {
        if (!std::filesystem::exists(testing::kBusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed";
        DesktopBridge::SetUp();
        ASSERT_TRUE(testing::startPrivateBus(bus_folder_.path(), bus_, address_)) << "the private bus did not start";
        keyring_.emplace(ChildHarness::Options{.executable = testing::buildDirectory() / "fakes/fake-secret-service",
            .environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}}});
        auto ready = keyring_->readJson(60s);
        ASSERT_TRUE(ready && (*ready)["call"] == "ready") << "the fake Secret Service did not start";
    }

    void start(std::size_t prompts)
    {
        json rounds = json::array();
        for (std::size_t i = 0; i < prompts; ++i)
            rounds.push_back({{"body", completion({{"role", "assistant"}, {"content", "Hello."}}, 40)}});
        script("await config\n");
        auto environment
            = testing::installOmni(home_.path(), resources_.path(), home_ / "bin", rounds, server_log_.path());
        environment.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
        program_ = home_ / "bin/mirel-desktop";
        DesktopBridge::start(environment);
        EXPECT_EQ(send(1,
                      {{"type", "config"},
                          {"globalAccess",
                              {{"screenEnabled", false}, {"services", {{"gmail", true}, {"calendar", true}}}}}}),
            json({{"id", 1}, {"resolve", nullptr}}));
    }

    json chat(int id)
    {
        return call(id, "chat",
            {{"model", kOmni}, {"messages", {{{"role", "user"}, {"content", "Hi"}}}},
                {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}});
    }

    testing::TempDir bus_folder_;
    std::optional<ChildHarness> bus_;
    std::string address_;
    std::optional<ChildHarness> keyring_;
    llama::testing::FakeServerLog server_log_;
};

TEST_F(SilentKeyring, PromptsReachTheModelWithinTheBoundAndTheServicesPageHearsWhy)
{
    start(2);
    // The first prompt also starts the model.
    EXPECT_EQ(chat(2), json({{"id", 2}, {"resolve", "Hello."}}));
    // The keyring never answers: a prompt that waited for it would have
    // no answer.
    EXPECT_EQ(chat(3), json({{"id", 3}, {"resolve", "Hello."}})) << "a prompt waited on the keyring";

    // The turns went on without the Google tools: their connections are
    // unknown.
    auto bodies = server_log_.requests("/v1/chat/completions");
    ASSERT_EQ(bodies.size(), 2u);
    for (const json& tool : bodies[1]["body"].value("tools", json::array()))
        EXPECT_EQ(tool["function"]["name"].get<std::string>().find("gmail"), std::string::npos) << tool.dump();

    // The services page asks for the connections and is told what is wrong.
    EXPECT_EQ(call(4, "google_status", json::object()),
        json({{"id", 4}, {"reject", std::string(mirel_desktop_lib::sentences::kKeyringDidNotAnswer)}}));

    // The keyring was asked (and never answered).
    auto asked = keyring_->readJson(60s);
    ASSERT_TRUE(asked) << "the keyring was never asked";
    EXPECT_NE((*asked)["call"], "ready");
}

} // namespace
} // namespace mirel
