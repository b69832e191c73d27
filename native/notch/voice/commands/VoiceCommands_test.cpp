// The `voice` commands on the three voice objects, in virtual time with a
// test audio output: the action table's checks, downloads, previews,
// removal to the Trash, the switches and the stored choices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/speech/SpeechAudio.h"
#include "native/notch/voice/speech/SpokenText.h"
#include "native/notch/testing/TestAudioOutput.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestAudioOutput;
using testing::VoiceHarness;

// Each test gets its own harness root with a test audio output. shared, preview and downloads are
// the harness's three voice objects.
class VoiceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Trash is the data folder's: keep it inside the test's root.
        std::string data = (harness.root / "data").string();
        // The earlier value is kept so TearDown can restore it, or can unset the variable if it
        // was absent before.
        savedData_ = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedData_)
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // Every command goes to the shared object with type "voice". Steps that run before the first
    // posted work can be checked right after send.
    void send(json message)
    {
        message["type"] = "voice";
        harness.shared().command(message);
    }
    std::vector<json> reports() { return harness.take("voice-state"); }
    // Puts the Kokoro files into the system folders, so preview and removal find an installed
    // model.
    void installKokoro() { ASSERT_TRUE(downloadKokoroModels(harness.system->folders(), nullptr)); }

    std::shared_ptr<TestAudioOutput> output = std::make_shared<TestAudioOutput>();
    VoiceHarness harness{"commands", output};
    Voice& shared = harness.shared();
    Voice& preview = harness.preview();
    Voice& downloads = harness.downloads();

private:
    std::optional<std::string> savedData_;
};

// Both messages lack a string action, so each is handled as "status" with exactly one report.
TEST_F(VoiceCommandsTest, WithoutAnActionItIsAStatusReport)
{
    harness.shared().command({{"type", "voice"}});
    EXPECT_EQ(reports().size(), 1u);
    harness.shared().command(json::object());
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_TRUE(harness.sent.empty());
}

TEST_F(VoiceCommandsTest, AFieldOfTheWrongTypeMakesAnUnknownActionThatDoesNothing)
{
    // Each message has a bad field, a missing speech model or an unknown name. All of them end in
    // startTask as actions it does not know, so nothing is sent.
    for (const json& message : {json{{"action", "download-model"}, {"modelId", 5}},
             json{{"action", "enable"}, {"feature", "speech"}, {"enabled", "no"}},
             json{{"action", "enable"}, {"feature", "other"}, {"enabled", true}},
             json{{"action", "configure"}, {"voice", 1}}, json{{"action", "preview-agent"}},
             json{{"action", "no-such-action"}}}) {
        send(message);
        harness.runUntil([] { return true; });
        EXPECT_TRUE(harness.sent.empty()) << message.dump();
        harness.sent.clear();
    }
    // The rejected enable messages never reach the preferences.
    EXPECT_EQ(harness.standard->flag("voice.speechEnabled"), std::nullopt);
}

TEST_F(VoiceCommandsTest, DownloadingKokoroReportsUntilItIsDownloaded)
{
    // The first report already names the download, with the preparing phase and no fraction yet.
    send({{"action", "download-model"}, {"modelId", "local:kokoro"}});
    auto first = reports();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back()["downloadModel"], "local:kokoro");
    EXPECT_EQ(first.back()["downloadPhase"], "Preparing download…");
    EXPECT_TRUE(first.back()["downloadFraction"].is_null());

    // A second request meanwhile only reports.
    send({{"action", "download-model"}, {"modelId", "local:pocket-tts"}});
    auto second = reports();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]["downloadModel"], "local:kokoro");
    EXPECT_EQ(downloads.state().downloadID, "local:kokoro");

    // The download task's finish clears downloadID, and the model then appears as downloaded.
    ASSERT_TRUE(harness.runUntil([&] { return downloads.state().downloadID.empty() && !downloads.state().loading; }));
    auto last = reports().back();
    EXPECT_EQ(last["downloadModel"], "");
    EXPECT_TRUE(last["downloadFraction"].is_null());
    EXPECT_TRUE(std::find(last["downloaded"].begin(), last["downloaded"].end(), "local:kokoro") != last["downloaded"].end());
    // The download voice keeps its choice in its own suite.
    EXPECT_EQ(harness.downloadsSuite->text("voice.speechModel"), "kokoro");
    EXPECT_EQ(harness.standard->text("voice.speechModel"), std::nullopt);
}

TEST_F(VoiceCommandsTest, ParakeetV2IsStoredInTheDownloadsSuiteOnly)
{
    // "local:parakeet-v2" is stored as "v2" in the downloads suite only; the shared object keeps
    // "v3".
    send({{"action", "download-model"}, {"modelId", "local:parakeet-v2"}});
    EXPECT_EQ(harness.downloadsSuite->text("voice.model"), "v2");
    EXPECT_EQ(harness.standard->text("voice.model"), std::nullopt);
    EXPECT_EQ(shared.transcriptionModelId(), "v3");
    ASSERT_TRUE(harness.runUntil([&] { return downloads.state().downloadID.empty() && !downloads.state().loading; }));
    // Other ids start nothing.
    harness.sent.clear();
    // The omni id matches neither list, so no command is sent and no download starts.
    send({{"action", "download-model"}, {"modelId", std::string(kOmniModelId)}});
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_EQ(downloads.state().downloadID, "");
}

TEST_F(VoiceCommandsTest, APreviewOfKokoroWithAnUnknownVoiceSpeaksEnglishWithAfHeart)
{
    // Not installed yet.
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "alba"}});
    EXPECT_EQ(shared.state().error, "Download this speech model in Local Models first.");
    EXPECT_EQ(reports().back()["error"], "Download this speech model in Local Models first.");

    installKokoro();
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "alba"}});
    // The test expects "alba", which is not a Kokoro voice, to leave the preview on af_heart, so
    // the preview still speaks.
    EXPECT_EQ(preview.voice(), "af_heart");
    EXPECT_TRUE(preview.state().processing);
    EXPECT_TRUE(reports().back()["previewActive"]);
    ASSERT_TRUE(harness.runUntil([&] { return !preview.state().processing; }));
    EXPECT_EQ(preview.state().error, "");
    EXPECT_FALSE(reports().back()["previewActive"]);

    // One stream was written, within 3% of a fresh synthesis of the same greeting.
    ASSERT_EQ(output->streams(), 1u);
    auto greeting = KokoroSynthesizer::create(harness.system->folders(), "af_heart")
                        .value()
                        ->synthesize(previewText("af_heart"), "af_heart");
    ASSERT_TRUE(greeting);
    auto expected = SpeechWAV::samples(*greeting);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(static_cast<double>(output->written(0).size()), static_cast<double>(expected->size()),
        0.03 * static_cast<double>(expected->size()));
}

TEST_F(VoiceCommandsTest, ThePreviewOfTheOmniModelDoesNothingAtAll)
{
    // The omni id returns before useAgent, so the preview object gets no configuration.
    send({{"action", "preview-agent"}, {"speechModel", std::string(kOmniModelId)}});
    harness.runUntil([] { return true; });
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_FALSE(preview.agentConfiguration().has_value());
}

TEST_F(VoiceCommandsTest, StopPreviewEndsItWithoutAnErrorAndRemovalThenGoesToTheTrash)
{
    installKokoro();
    // Playback stays queued, so the preview remains active for the next steps.
    output->shared->holdBack = true; // the preview keeps playing
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "af_heart"}});
    ASSERT_TRUE(harness.runUntil([&] { return preview.state().speaking && preview.speaker().playback().queued() > 0; }));

    // The same preview again: it keeps playing.
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "af_heart"}});
    EXPECT_TRUE(preview.state().speaking);

    // Removal while it plays is refused.
    send({{"action", "remove-model"}, {"modelId", "local:kokoro"}});
    EXPECT_EQ(shared.state().error, "Stop voice playback or wait for the download before removing a model.");
    EXPECT_TRUE(std::filesystem::exists(harness.system->folders().kokoro()));

    harness.sent.clear();
    // Cancellation makes the stop leave no error on the preview.
    send({{"action", "stop-preview"}});
    ASSERT_TRUE(harness.runUntil([&] { return !preview.state().processing && !preview.state().speaking; }));
    EXPECT_EQ(preview.state().error, "");
    EXPECT_FALSE(reports().empty());

    // With XDG_DATA_HOME set in SetUp, the folder lands in the root's data/Trash/files, and the
    // preview's Kokoro engine is forgotten.
    send({{"action", "remove-model"}, {"modelId", "local:kokoro"}});
    EXPECT_EQ(shared.state().error, "");
    EXPECT_FALSE(std::filesystem::exists(harness.system->folders().kokoro()));
    auto trashed = harness.root / "data/Trash/files" / harness.system->folders().kokoro().filename();
    EXPECT_TRUE(std::filesystem::exists(trashed)) << trashed;
    EXPECT_FALSE(preview.engines().kokoro());

    // The omni model has no folder: nothing happens.
    harness.sent.clear();
    send({{"action", "remove-model"}, {"modelId", std::string(kOmniModelId)}});
    EXPECT_TRUE(harness.sent.empty());
}

TEST_F(VoiceCommandsTest, EnableStoresTheSwitchAndAsksForTheMicrophone)
{
    // Switching off calls stop, which gives the single report.
    send({{"action", "enable"}, {"feature", "speech"}, {"enabled", false}});
    EXPECT_EQ(harness.standard->flag("voice.speechEnabled"), false);
    EXPECT_FALSE(shared.state().speechEnabled);
    EXPECT_EQ(reports().size(), 1u);

    // Switching on starts a microphone request, reported at once with requestingPermission set.
    send({{"action", "enable"}, {"feature", "dictation"}, {"enabled", true}});
    EXPECT_EQ(harness.standard->flag("voice.dictationEnabled"), true);
    auto asking = reports();
    ASSERT_EQ(asking.size(), 1u);
    EXPECT_TRUE(asking[0]["requestingPermission"]);
    // While the request is in flight, a switch is taken all the same; one
    // switched on again waits for the same answer.
    send({{"action", "enable"}, {"feature", "dictation"}, {"enabled", false}});
    EXPECT_FALSE(shared.state().dictationEnabled);
    EXPECT_EQ(harness.standard->flag("voice.dictationEnabled"), false);
    send({{"action", "enable"}, {"feature", "speech"}, {"enabled", true}});
    EXPECT_TRUE(shared.state().speechEnabled);
    EXPECT_EQ(harness.standard->flag("voice.speechEnabled"), true);
    auto meanwhile = reports();
    ASSERT_EQ(meanwhile.size(), 2u);
    EXPECT_TRUE(meanwhile[1]["requestingPermission"]);
    // The posted answer clears the flag and reports the permission as granted.
    ASSERT_TRUE(harness.runUntil([&] { return !shared.state().requestingPermission; }));
    auto answered = reports();
    ASSERT_FALSE(answered.empty());
    EXPECT_FALSE(answered.back()["requestingPermission"]);
    EXPECT_EQ(answered.back()["microphonePermission"], "granted");
}

TEST_F(VoiceCommandsTest, ConfigureStoresChoicesAndIsIgnoredWhileActive)
{
    // Every value differs from the defaults and is listed, so all three are stored; the Kokoro
    // voice goes under "voice.kokoroSpeaker".
    send({{"action", "configure"}, {"model", "v2"}, {"speechModel", "kokoro"}, {"voice", "bf_emma"}});
    EXPECT_EQ(harness.standard->text("voice.model"), "v2");
    EXPECT_EQ(harness.standard->text("voice.speechModel"), "kokoro");
    EXPECT_EQ(harness.standard->text("voice.kokoroSpeaker"), "bf_emma");
    EXPECT_EQ(reports().size(), 1u);

    // Values outside the lists are not stored.
    send({{"action", "configure"}, {"model", "v9"}, {"voice", "alba"}});
    EXPECT_EQ(harness.standard->text("voice.model"), "v2");
    EXPECT_EQ(harness.standard->text("voice.speaker"), std::nullopt);
    EXPECT_EQ(reports().size(), 1u);

    // With a conversation set, the test expects handle's busy guard to drop configure, leaving
    // nothing stored and no report.
    shared.state().conversation = true;
    send({{"action", "configure"}, {"speechModel", "pocket-tts"}});
    EXPECT_EQ(harness.standard->text("voice.speechModel"), "kokoro");
    EXPECT_TRUE(reports().empty());
}

TEST_F(VoiceCommandsTest, SettingsAddressesOpenWithoutAReport)
{
    // The three settings actions open their pages and report nothing.
    send({{"action", "accessibility-settings"}});
    send({{"action", "screen-settings"}});
    send({{"action", "microphone-settings"}});
    EXPECT_TRUE(reports().empty());
    // Trusted already: only a report.
    send({{"action", "accessibility-permission"}});
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(harness.opened,
        (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"}));
}

} // namespace
} // namespace mirel::notch
