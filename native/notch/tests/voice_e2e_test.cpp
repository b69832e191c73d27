// mirel-notch as a whole program: the voice-state reports that the first
// agent configuration brings, in a fresh home folder.

#include <gtest/gtest.h>

#include "native/notch/testing/VoiceCommandsProgram.h"
#include "tests/support/child_harness.h"

namespace mirel::notch {
namespace {

using mirel::testing::ChildHarness;
using nlohmann::json;
using testing::notchProgram;

// Builds a config message whose one agent picks Kokoro for speech and Parakeet v3 for
// transcription with dictation on; the test sends it twice, and only the first send may bring
// voice reports.
json configWithKokoroAgent()
{
    return {{"type", "config"},
        {"agents", json::array({{{"id", "a1"}, {"name", "Mirel"}, {"speechModel", "local:kokoro"},
                       {"transcribeModel", "local:parakeet-v3"}, {"dictationEnabled", true}}})},
        {"menuModels", json::array({{{"id", "m"}, {"name", "Model"}, {"capabilities", {"chat"}}}})},
        {"globalAccess", {{"screenEnabled", true}}}, {"appVersion", "0.2.0"}};
}

// Each test starts mirel-notch offscreen with HOME and every XDG folder under a fresh folder, so
// whatever it stores or downloads lands there and is deleted in TearDown.
class VoiceProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = testing::freshFolder("notch-home");
        notch = std::make_unique<ChildHarness>(ChildHarness::Options{.executable = notchProgram(),
            .environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"HOME", home.string()},
                {"XDG_CONFIG_HOME", (home / ".config").string()}, {"XDG_DATA_HOME", (home / ".local/share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()}}});
    }
    void TearDown() override
    {
        notch.reset();
        std::filesystem::remove_all(home);
    }
    // Lines up to and including the first of `type`, the two-second
    // permission requests left out.
    std::vector<json> until(const std::string& type)
    {
        std::vector<json> lines;
        for (;;) {
            auto line = notch->readJson();
            // When no further line can be read, the lines gathered so far are returned without a
            // line of `type`, so callers check for an empty result.
            if (!line)
                return lines;
            if (line->value("type", "") == "screen-permission-status")
                continue;
            lines.push_back(*line);
            if (line->value("type", "") == type)
                return lines;
        }
    }

    std::filesystem::path home;
    std::unique_ptr<ChildHarness> notch;
};

TEST_F(VoiceProgram, TheFirstAgentConfigurationStopsThenReports)
{
    ASSERT_TRUE(notch->started()) << notch->startError();
    ASSERT_TRUE(notch->writeJson(configWithKokoroAgent()));
    // The first voice-state still carries the defaults, pocket-tts and alba; only the second
    // reflects the agent's choices.
    auto first = until("voice-state");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back()["speechModel"], "pocket-tts");
    EXPECT_EQ(first.back()["voice"], "alba");
    auto second = until("voice-state");
    ASSERT_FALSE(second.empty());
    json report = second.back();
    // Exactly 23 keys are expected, so any field added to or dropped from the report fails here.
    EXPECT_EQ(report.size(), 23u);
    EXPECT_EQ(report["speechModel"], "kokoro");
    EXPECT_EQ(report["voice"], "af_heart");
    EXPECT_EQ(report["model"], "v3");
    EXPECT_EQ(report["dictationEnabled"], true);
    EXPECT_EQ(report["downloadModel"], "");
    EXPECT_TRUE(report["downloadFraction"].is_null());
    EXPECT_EQ(report["downloadPhase"], "Preparing download…");
    EXPECT_EQ(report["downloaded"], json::array());
    EXPECT_EQ(report["microphonePermission"], "granted");
    json ids = json::array();
    // The ids are gathered in catalog order, so the comparison below checks order as well as
    // membership.
    for (const auto& entry : report["catalog"])
        ids.push_back(entry["id"]);
    EXPECT_EQ(ids, json({"local:whisper-base", "local:parakeet-v3", "local:parakeet-v2", "local:pocket-tts", "local:kokoro"}));
    // The legacy block keeps the default choices, not those of the agent just configured.
    EXPECT_EQ(report["legacy"], json({{"dictationEnabled", false}, {"speechEnabled", false},
                                    {"speechModel", "local:pocket-tts"}, {"transcribeModel", "local:parakeet-v3"},
                                    {"voice", "alba"}}));

    // The same configuration again changes nothing: the next line is the
    // answer to a probe.
    ASSERT_TRUE(notch->writeJson(configWithKokoroAgent()));
    // screen-tool-hide acts as a probe: reading stops at its answer, so any voice-state sent
    // because of the repeated config would show up before it.
    ASSERT_TRUE(notch->writeJson({{"type", "screen-tool-hide"}, {"id", "S1"}}));
    auto lines = until("screen-tool-ready");
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        EXPECT_NE(line.value("type", ""), "voice-state") << line.dump();
}

} // namespace
} // namespace mirel::notch
