// The voice objects: derived settings, agents, routing, remote audio
// through the desktop, the WAV form and the voice-state report.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/encoding/base64.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/WaveFile.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::VoiceHarness;

// Omni names both a speech and a transcription model, so tests pass the same id for both.
const std::string kOmni(kOmniModelId);

// Both switches start on, so each case shows which ones the derived settings turn off.
AgentVoiceConfiguration agent(std::string speech, std::string transcribe, std::string voice = "")
{
    AgentVoiceConfiguration configuration;
    configuration.agentId = "a1";
    configuration.speechModel = std::move(speech);
    configuration.transcribeModel = std::move(transcribe);
    configuration.voice = std::move(voice);
    configuration.dictationEnabled = true;
    configuration.speechEnabled = true;
    return configuration;
}

// Each case sets store keys or an agent on a fresh harness, then checks the derived models, voice,
// voice count and, for agents, the switches.
TEST(VoiceSettings, DerivedFromAgentsAndPreferences)
{
    struct Case {
        const char* name;
        std::optional<AgentVoiceConfiguration> agent;
        std::map<std::string, std::string> stored;
        std::string model, speechModel, voice;
        bool dictation, speech;
        std::size_t voices;
    };
    // Parakeet comes back as the short "v3" or "v2", while Whisper keeps its full id. A voice the
    // engine lacks falls back to "af_heart" for Kokoro or "alba" for Pocket TTS. A remote side
    // gives an empty model with its switch off. Voice counts are 21 Pocket, 54 Kokoro and 2 Omni.
    const Case cases[] = {
        {"nothing stored", std::nullopt, {}, "v3", "pocket-tts", "alba", false, false, 21},
        {"stored Kokoro without a voice", std::nullopt, {{"voice.speechModel", "kokoro"}}, "v3", "kokoro", "af_heart",
            false, false, 54},
        {"stored Kokoro voice", std::nullopt, {{"voice.speechModel", "kokoro"}, {"voice.kokoroSpeaker", "bf_emma"}},
            "v3", "kokoro", "bf_emma", false, false, 54},
        {"stored voice not offered", std::nullopt, {{"voice.speaker", "af_heart"}}, "v3", "pocket-tts", "alba", false,
            false, 21},
        {"stored Whisper", std::nullopt, {{"voice.model", "local:whisper-base"}, {"voice.speaker", "marius"}},
            "local:whisper-base", "pocket-tts", "marius", false, false, 21},
        {"remote speech", agent("remote:cloud", "local:parakeet-v3", "x"), {}, "v3", "", "alba", true, false, 21},
        {"remote transcription", agent("local:kokoro", "remote:cloud", "bf_emma"), {}, "", "kokoro", "bf_emma", false,
            false, 54},
        {"Kokoro with a voice it lacks", agent("local:kokoro", "local:parakeet-v2", "alba"), {}, "v2", "kokoro",
            "af_heart", true, true, 54},
        {"omni speech", agent(kOmni, kOmni, "male"), {}, kOmni, kOmni, "male", true, true, 2},
        {"empty agent", AgentVoiceConfiguration{}, {}, "", "", "alba", false, false, 21},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        VoiceHarness h;
        for (const auto& [key, value] : test.stored)
            h.standard->setText(key, value);
        if (test.agent)
            h.shared().useAgent(*test.agent);
        EXPECT_EQ(h.shared().transcriptionModelId(), test.model);
        EXPECT_EQ(h.shared().speechModel(), test.speechModel);
        EXPECT_EQ(h.shared().voice(), test.voice);
        EXPECT_EQ(h.shared().voices().size(), test.voices);
        if (test.agent) {
            EXPECT_EQ(h.shared().state().dictationEnabled, test.dictation);
            EXPECT_EQ(h.shared().state().speechEnabled, test.speech);
        }
    }
}

// Each engine's default voice is the first of its list, and Omni offers only "female" and "male".
TEST(VoiceSettings, VoiceListsStartWithTheirDefaults)
{
    EXPECT_EQ(kokoroVoices().size(), 54u);
    EXPECT_EQ(kokoroVoices().front(), "af_heart");
    EXPECT_EQ(pocketVoices().size(), 21u);
    EXPECT_EQ(pocketVoices().front(), "alba");
    VoiceHarness h;
    h.shared().useAgent(agent(kOmni, kOmni));
    EXPECT_EQ(h.shared().voices(), (std::vector<std::string>{"female", "male"}));
}

TEST(VoiceAgents, TheSameSettingsTwiceNeitherStopNorReport)
{
    VoiceHarness h;
    h.shared().useAgent(agent("local:kokoro", "local:parakeet-v3"));
    EXPECT_EQ(h.take("voice-state").size(), 2u); // the stop's, then the agent's
    // The generation must stay the same, so a step waiting on it is not cut off by a repeat that
    // changes nothing.
    auto generation = h.shared().generation();
    h.shared().useAgent(agent("local:kokoro", "local:parakeet-v3"));
    EXPECT_TRUE(h.take("voice-state").empty());
    EXPECT_EQ(h.shared().generation(), generation);
    // Settings that differ only in what the widget clears count as equal.
    h.shared().useAgent(agent("remote:a", "local:parakeet-v3"));
    h.take("voice-state");
    // "remote:a" and "remote:b" both derive an empty speech model, so nothing is emitted.
    h.shared().useAgent(agent("remote:b", "local:parakeet-v3"));
    EXPECT_TRUE(h.take("voice-state").empty());
}

TEST(VoiceAgents, ANewAgentDropsEnginesButKeepsTheDetectorAndClearsTheError)
{
    VoiceHarness h;
    // The detector is set directly so the test can show it survives the agent change while the
    // recognizer does not.
    h.shared().engines().setDetector(std::make_shared<VoiceActivityDetector>());
    h.shared().state().setError("old");
    h.shared().useAgent(agent("local:kokoro", "local:parakeet-v3"));
    EXPECT_TRUE(h.shared().engines().detector());
    EXPECT_FALSE(h.shared().engines().recognizer());
    EXPECT_EQ(h.shared().state().error, "");
}

TEST(VoiceRouting, ParakeetWithoutARecognizerGivesAnEmptyTranscript)
{
    VoiceHarness h;
    h.shared().useAgent(agent("local:kokoro", "local:parakeet-v2"));
    std::optional<tl::expected<std::string, VoiceError>> result;
    // The callback runs before transcribe returns, so result is already set on the next line.
    h.shared().transcribe({0.1f, 0.2f}, [&](auto answer) { result = answer; });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::string());
    EXPECT_TRUE(h.take("voice-api").empty());
}

TEST(VoiceRouting, TheOmniModelGoesToTheDesktopAsAWavFile)
{
    VoiceHarness h;
    h.shared().useAgent(agent(kOmni, kOmni));
    std::vector<tl::expected<std::string, VoiceError>> results;
    h.shared().transcribe({0.5f, -1.5f, 1.5f}, [&](auto answer) { results.push_back(answer); });
    h.shared().transcribe({0.0f}, [&](auto answer) { results.push_back(answer); });
    auto requests = h.take("voice-api");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["action"], "transcribe");
    EXPECT_EQ(requests[0]["model"], kOmni);
    // 36 characters is a UUID's text length, and each request gets its own id.
    EXPECT_EQ(requests[0]["id"].get<std::string>().size(), 36u);
    EXPECT_NE(requests[0]["id"], requests[1]["id"]);
    auto wav = base64DecodeStrict(requests[0]["audio"].get<std::string>());
    ASSERT_TRUE(wav);
    // 44 header bytes plus 2 bytes per 16-bit sample: 3 samples give 50.
    EXPECT_EQ(wav->size(), 44u + 2 * 3);
    EXPECT_EQ(std::string(wav->begin(), wav->begin() + 4), "RIFF");
    // Answers in the other order; the second has no text: an empty transcript.
    h.shared().remote().answer({{"type", "voice-result"}, {"id", requests[1]["id"]}});
    h.shared().remote().answer({{"type", "voice-result"}, {"id", requests[0]["id"]}, {"text", "hello"}});
    // Results are ordered by answer, not by request: results[0] comes from requests[1], which had
    // no "text".
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::string());
    EXPECT_EQ(results[1], std::string("hello"));
}

TEST(WaveFile, HeaderAndSampleConversion)
{
    // Out-of-range values, NaN and infinities test clamping; 8 samples give 16 data bytes.
    std::vector<float> samples{1.5f, -1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0f, -0.25f};
    std::string wav = waveFile(samples);
    ASSERT_EQ(wav.size(), 44u + 2 * samples.size());
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at]))
            | static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 1])) << 8
            | static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 2])) << 16
            | static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + 3])) << 24;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size is 36 plus the 16 data bytes.
    EXPECT_EQ(u32(4), 36u + 16);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u32(20), 1u | (1u << 16)); // PCM, one channel
    EXPECT_EQ(u32(24), 16'000u);
    // Byte rate is 16,000 samples per second times 2 bytes.
    EXPECT_EQ(u32(28), 32'000u);
    // Block align 2 in the low half, 16 bits per sample in the high half.
    EXPECT_EQ(u32(32), 2u | (16u << 16));
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 16u);
    // Scaling by 32767 truncates, so 0.5 gives 16383 and -0.25 gives -8191. ±1.5 and the
    // infinities clamp to ±32767, never -32768, and NaN is expected as -32767.
    const std::int16_t expected[] = {32767, -32767, 16383, -32767, 32767, -32767, 32767, -8191};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto low = static_cast<unsigned char>(wav[44 + 2 * i]);
        auto high = static_cast<unsigned char>(wav[45 + 2 * i]);
        EXPECT_EQ(static_cast<std::int16_t>(low | high << 8), expected[i]) << "sample " << i;
    }
}

// Each test gets a fresh harness; record() appends every answer, so a test can count how many
// times a request ended.
class RemoteAudio : public ::testing::Test {
protected:
    VoiceHarness h;
    std::vector<tl::expected<json, VoiceError>> answers;
    Voice::Done<json> record()
    {
        return [this](tl::expected<json, VoiceError> answer) { answers.push_back(std::move(answer)); };
    }
};

TEST_F(RemoteAudio, ValuesCannotReplaceTheRequestsOwnKeys)
{
    // The values try to overwrite type, id and action; only "text" survives into the request.
    h.shared().remote().request("speech", {{"type", "x"}, {"id", "y"}, {"action", "z"}, {"text", "Hi"}}, record());
    auto requests = h.take("voice-api");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["type"], "voice-api");
    EXPECT_EQ(requests[0]["action"], "speech");
    EXPECT_NE(requests[0]["id"], "y");
    EXPECT_EQ(requests[0]["text"], "Hi");
}

TEST_F(RemoteAudio, AnAnswerForThePreviewIsIgnoredByTheChatFirst)
{
    h.preview().remote().request("speech", {{"text", "Hi"}}, record());
    auto id = h.take("voice-api").at(0)["id"];
    json answer{{"type", "voice-result"}, {"id", id}, {"audio", ""}};
    // Each voice object keeps its own pending table, so the shared object ignores the preview's id
    // and leaves it pending.
    h.shared().remote().answer(answer);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(h.preview().remote().pending(), 1u);
    h.preview().remote().answer(answer);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], answer);
}

TEST_F(RemoteAudio, AnErrorFailsEvenWithText)
{
    h.shared().remote().request("transcribe", {}, record());
    auto id = h.take("voice-api").at(0)["id"];
    // An "error" string decides the outcome even when "text" is present, and an answered request
    // sends no cancel.
    h.shared().remote().answer({{"type", "voice-result"}, {"id", id}, {"error", "Choose a model."}, {"text", "hi"}});
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0]);
    EXPECT_EQ(answers[0].error(), VoiceError::voice(5, "Choose a model."));
    EXPECT_TRUE(h.take("voice-cancel").empty());
    // No id, or an unknown one: ignored.
    h.shared().remote().answer({{"type", "voice-result"}, {"text", "x"}});
    // A numeric id is not a string, so it is ignored like a missing one.
    h.shared().remote().answer({{"type", "voice-result"}, {"id", 7}});
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(RemoteAudio, NoAnswerIn180SecondsWithdrawsOnceAndIgnoresTheLateAnswer)
{
    h.shared().remote().request("transcribe", {}, record());
    auto id = h.take("voice-api").at(0)["id"];
    // One millisecond short of 180 s nothing has happened; the next millisecond ends the request.
    h.scheduler.advance(179'999ms);
    EXPECT_TRUE(answers.empty());
    h.scheduler.advance(1ms);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_FALSE(answers[0]);
    EXPECT_EQ(answers[0].error(), VoiceError::voice(5, sentences::kAudioProviderNoAnswer));
    EXPECT_EQ(h.take("voice-cancel"), (std::vector<json>{{{"type", "voice-cancel"}, {"id", id}}}));
    // The late answer, a later stop and another 200 s all find no entry, so no second answer or
    // cancel follows.
    h.shared().remote().answer({{"type", "voice-result"}, {"id", id}, {"text", "late"}});
    h.shared().stop();
    h.scheduler.advance(200s);
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(h.take("voice-cancel").empty());
}

TEST_F(RemoteAudio, StopWithdrawsEveryRequestInFlight)
{
    h.shared().remote().request("transcribe", {}, record());
    h.shared().remote().request("speech", {}, record());
    auto requests = h.take("voice-api");
    h.shared().stop();
    auto cancels = h.take("voice-cancel");
    ASSERT_EQ(cancels.size(), 2u);
    // A set compares the ids without depending on the order the cancels came in.
    std::set<json> ids{cancels[0]["id"], cancels[1]["id"]};
    EXPECT_EQ(ids, (std::set<json>{requests[0]["id"], requests[1]["id"]}));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].error().cancelled);
    EXPECT_TRUE(answers[1].error().cancelled);
    // The stop reports; the time-outs later find nothing.
    EXPECT_EQ(h.take("voice-state").size(), 1u);
    h.scheduler.advance(181s);
    EXPECT_TRUE(h.take("voice-cancel").empty());
    EXPECT_EQ(answers.size(), 2u);
}

TEST(VoiceReport, HasTheTwentyThreeKeysAndReadsTheThreeInstances)
{
    VoiceHarness h;
    h.standard->setText("voice.model", "local:whisper-base");
    h.standard->setText("voice.speechModel", "kokoro");
    h.standard->setFlag("voice.dictationEnabled", true);
    // Restricted is neither authorized nor not-requested, so it is reported as "denied".
    h.microphone->set(MicrophoneStatus::Restricted);
    json report = h.shared().snapshotReport();
    EXPECT_EQ(report.size(), 23u);
    EXPECT_EQ(report["type"], "voice-state");
    EXPECT_EQ(report["downloadModel"], "");
    EXPECT_TRUE(report["downloadFraction"].is_null());
    EXPECT_EQ(report["downloadPhase"], "Preparing download…");
    EXPECT_EQ(report["microphonePermission"], "denied");
    // The instance read its switch at creation; "legacy" reads the store now.
    EXPECT_EQ(report["dictationEnabled"], false);
    EXPECT_EQ(report["downloaded"], json::array());
    EXPECT_EQ(report["legacy"], json({{"transcribeModel", "local:whisper-base"}, {"speechModel", "local:kokoro"},
                                    {"voice", "af_heart"}, {"dictationEnabled", true}, {"speechEnabled", false}}));
    json ids = json::array();
    for (const auto& entry : report["catalog"])
        ids.push_back(entry["id"]);
    EXPECT_EQ(ids, json({"local:whisper-base", "local:parakeet-v3", "local:parakeet-v2", "local:pocket-tts", "local:kokoro"}));
    EXPECT_EQ(report["catalog"][0]["downloadBytes"], 147'951'465);
    EXPECT_EQ(report["catalog"][4]["downloadBytes"], 411'000'000);
    EXPECT_EQ(report["catalog"][4]["voices"].size(), 54u);

    // The download instance's fields and busy flags reach every report.
    h.downloads().state().downloadID = "local:kokoro";
    // Status, loading and download fields come from the download object, and activity from the
    // preview, even though the report is asked of the shared object.
    h.downloads().state().loading = true;
    h.downloads().state().status = "Downloading and loading Kokoro…";
    h.preview().state().speaking = true;
    h.microphone->set(MicrophoneStatus::NotDetermined);
    report = h.shared().snapshotReport();
    EXPECT_EQ(report["downloadModel"], "local:kokoro");
    EXPECT_EQ(report["loading"], true);
    EXPECT_EQ(report["status"], "Downloading and loading Kokoro…");
    EXPECT_EQ(report["previewActive"], true);
    EXPECT_EQ(report["active"], true);
    EXPECT_EQ(report["microphonePermission"], "not-requested");
}

TEST(VoiceReport, ProgressIsKeptBetweenZeroAndOneAndOnlyForCatalogDownloads)
{
    VoiceHarness h;
    Voice& downloads = h.downloads();
    // Without a downloadID the call is ignored: no fraction is stored and no report goes out.
    downloads.engines().reportDownload({0.5, ToolkitProgress::Phase::Downloading});
    EXPECT_FALSE(downloads.state().downloadFraction);
    EXPECT_TRUE(h.take("voice-state").empty());
    downloads.state().downloadID = "local:kokoro";
    // Pairs of given and shown values: above 1 and below 0 clamp, NaN becomes 0, and an in-range
    // value passes unchanged.
    const std::pair<double, double> cases[] = {{1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {0.25, 0.25}};
    for (auto [given, shown] : cases) {
        downloads.engines().reportDownload({given, ToolkitProgress::Phase::Compiling});
        ASSERT_TRUE(downloads.state().downloadFraction);
        EXPECT_EQ(*downloads.state().downloadFraction, shown);
        auto reports = h.take("voice-state");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]["downloadFraction"], shown);
        EXPECT_EQ(reports[0]["downloadPhase"], "Preparing model…");
    }
}

} // namespace
} // namespace mirel::notch
