// mirel-notch as a whole program, steered by `voice` commands over its
// pipes: offscreen, in a fresh home folder, speaking into the recording
// output (or, on the test sound server, into a null sink that is recorded
// back).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceCommandsProgram.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "native/notch/voice/speech/SpeechAudio.h"
#include "native/notch/voice/speech/SpokenText.h"
#include "tests/fakes/fake_hub.h"
#include "tests/support/libcrypto_refused.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

using testing::fileText;
using testing::lists;
using testing::VoiceCommandsProgram;

// The number of samples espeak-ng makes for the English greeting with
// "af_heart" (it varies by a few from run to run).
std::size_t greetingSamples()
{
    auto root = testing::freshFolder("greeting");
    auto folders = VoiceFolders::under(root);
    EXPECT_TRUE(downloadKokoroModels(folders, nullptr));
    auto wave = KokoroSynthesizer::create(folders, "af_heart").value()->synthesize(previewText(""), "af_heart");
    fs::remove_all(root);
    EXPECT_TRUE(wave);
    return wave ? SpeechWAV::samples(*wave).value().size() : 0;
}

TEST_F(VoiceCommandsProgram, DownloadsPreviewsRemovalsAndSwitches)
{
    start(true);

    // A message without an action: one report.
    send({});
    EXPECT_EQ(reportsUntilProbe().size(), 1u);

    // Kokoro: reported while it downloads; a second request meanwhile only
    // reports; then it is among the downloaded models.
    ASSERT_TRUE(notch->writeRaw("{\"action\":\"download-model\",\"modelId\":\"local:kokoro\",\"type\":\"voice\"}\n"
                                "{\"action\":\"download-model\",\"modelId\":\"local:pocket-tts\",\"type\":\"voice\"}\n"));
    auto downloading = reportWhere([](const json& r) { return r["downloadModel"] == "local:kokoro"; });
    ASSERT_TRUE(downloading);
    auto done = reportWhere([](const json& r) { return r["downloadModel"] == "" && lists(r, "local:kokoro"); });
    ASSERT_TRUE(done);
    EXPECT_FALSE(lists(*done, "local:pocket-tts"));

    // Parakeet v2: stored in the downloads suite only.
    send({{"action", "download-model"}, {"modelId", "local:parakeet-v2"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["downloadModel"] == "" && lists(r, "local:parakeet-v2"); }));
    EXPECT_NE(fileText(configFile("com.mirel.voice-downloads")).find("voice.model=v2"), std::string::npos);
    EXPECT_EQ(fileText(configFile("mirel-notch")).find("voice.model"), std::string::npos);

    // A preview with a voice Kokoro does not have: the English greeting
    // with "af_heart", at 24 kHz, one channel.
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "alba"}});
    ASSERT_TRUE(eventually([&] { return fs::exists(audio / "stream-0.f32") && fs::file_size(audio / "stream-0.f32") > 0; }));
    json stream = json::parse(fileText(audio / "streams.jsonl").substr(0, fileText(audio / "streams.jsonl").find('\n')));
    EXPECT_EQ(stream, json({{"channels", 1}, {"format", "float32le"}, {"rate", 24000}, {"stream", 0}}));

    // Removal while it plays is refused; the preview stops without error.
    send({{"action", "remove-model"}, {"modelId", "local:kokoro"}});
    ASSERT_TRUE(reportWhere([](const json& r) {
        return r["error"] == "Stop voice playback or wait for the download before removing a model.";
    }));
    send({{"action", "stop-preview"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["previewActive"] == false; }));
    // Whatever was played was the start of the greeting, not more.
    double played = static_cast<double>(fs::file_size(audio / "stream-0.f32") / sizeof(float));
    EXPECT_LE(played, 1.03 * static_cast<double>(greetingSamples()));

    send({{"action", "remove-model"}, {"modelId", "local:kokoro"}});
    auto removed = reportWhere([](const json& r) { return !lists(r, "local:kokoro"); });
    ASSERT_TRUE(removed);
    EXPECT_EQ((*removed)["error"], "");
    EXPECT_TRUE(fs::exists(dataFolder() / "Trash/files/kokoro"));

    // Spoken replies off: stored in the standard store.
    send({{"action", "enable"}, {"feature", "speech"}, {"enabled", false}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["speechEnabled"] == false; }));
    EXPECT_NE(fileText(configFile("mirel-notch")).find("voice.speechEnabled=false"), std::string::npos);

    // The omni model's preview: not a line.
    send({{"action", "preview-agent"}, {"speechModel", "LiquidAI/LFM3-Omni-2B-GGUF"}});
    EXPECT_TRUE(reportsUntilProbe().empty());
}

// Switches sent in quick succession, each run in one write so that the
// program reads them together, with a microphone request in flight: the
// last of each run is the one that holds, reported and stored.
TEST_F(VoiceCommandsProgram, TheLastOfQuickSwitchesHolds)
{
    start(true);
    const std::vector<std::pair<std::string, std::vector<bool>>> runs{
        {"dictation", {true, false}},
        {"speech", {true, false}},
        {"dictation", {true, false, true}},
        {"dictation", {false, true, false}},
    };
    // Whether the program reads a run at once depends on the threads'
    // timing: the table is gone through a few times.
    for (int round = 0; round < 8; ++round)
    for (const auto& [feature, values] : runs) {
        SCOPED_TRACE("round " + std::to_string(round) + ": " + feature + " switched " + std::to_string(values.size()) + " times");
        std::string lines;
        for (bool value : values)
            lines += json({{"type", "voice"}, {"action", "enable"}, {"feature", feature}, {"enabled", value}}).dump() + "\n";
        ASSERT_TRUE(notch->writeRaw(lines));
        // A status report once no microphone request is in flight.
        std::optional<json> settled;
        while (!settled) {
            send({});
            auto reports = reportsUntilProbe();
            ASSERT_FALSE(reports.empty());
            if (reports.back()["requestingPermission"] == false)
                settled = reports.back();
            else
                ASSERT_TRUE(reportWhere([](const json& r) { return r["requestingPermission"] == false; }));
        }
        EXPECT_EQ((*settled)[feature + "Enabled"], values.back());
        std::string stored = "voice." + feature + "Enabled=" + (values.back() ? "true" : "false");
        EXPECT_NE(fileText(configFile("mirel-notch")).find(stored), std::string::npos) << stored;
    }
}

// An installation whose libcrypto.so.3 cannot be loaded: the Whisper model
// arrives whole but cannot be checked. The voice says so, naming the
// library; nothing counts as installed, and the program goes on answering.
TEST_F(VoiceCommandsProgram, WithoutLibcryptoWhisperIsNotVerifiedAndTheProgramGoesOn)
{
    auto certificates = testing::freshFolder("whisper-hub");
    mirel::testing::FakeModelHub hub(certificates, "huggingface.co",
        std::string("/ggerganov/whisper.cpp/resolve/") + kWhisperModelRevision + "/ggml-base.bin");
    hub.serve(kWhisperModelBytes);
    hub.redirect(); // the program inherits the redirect
    start(true, {mirel::testing::libcryptoRefused()});
    send({{"action", "download-model"}, {"modelId", std::string(kWhisperId)}});
    auto failed = reportWhere([](const json& r) { return r["error"] != ""; });
    ASSERT_TRUE(failed) << "no failure reported";
    EXPECT_EQ((*failed)["error"],
        std::string("Whisper model verification failed. Please download it again. ") + mirel::testing::kLibcryptoMissing);
    EXPECT_EQ(hub.requests(), 1);
    auto after = reportsUntilProbe(); // still answering
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(lists(after.back(), std::string(kWhisperId)));
    EXPECT_FALSE(fs::exists(dataFolder() / "Mirel/Models/whisper-base/.verified"));
    fs::remove_all(certificates);
}

TEST_F(VoiceCommandsProgram, APreviewPlaysTheWholeGreeting)
{
    start(true);
    send({{"action", "download-model"}, {"modelId", "local:kokoro"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["downloadModel"] == "" && lists(r, "local:kokoro"); }));
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "alba"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["previewActive"] == true; }));
    ASSERT_TRUE(reportWhere([](const json& r) { return r["previewActive"] == false; }));
    double played = static_cast<double>(fs::file_size(audio / "stream-0.f32") / sizeof(float));
    double expected = static_cast<double>(greetingSamples());
    EXPECT_NEAR(played, expected, 0.03 * expected);
}

TEST_F(VoiceCommandsProgram, ConfigureWhileLoadingIsIgnored)
{
    start(true);
    // The chat's own recognizer load keeps it loading for a moment.
    send({{"action", "download-asr"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["loading"] == true; }));
    send({{"action", "configure"}, {"speechModel", "kokoro"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["loading"] == false; }));
    auto after = reportsUntilProbe();
    for (const auto& report : after)
        EXPECT_EQ(report["speechModel"], "pocket-tts");
    EXPECT_EQ(fileText(configFile("mirel-notch")).find("voice.speechModel"), std::string::npos);
}

TEST_F(VoiceCommandsProgram, APreviewIsHeardOnTheSoundServer)
{
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "No test sound server: PULSE_SERVER is not set (scripts/sound-server.sh start).";
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 24'000, 1};
    pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
        static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 2'400 * sizeof(float)};
    int error = 0;
    pa_simple* monitor = pa_simple_new(nullptr, "Mirel test", PA_STREAM_RECORD, nullptr, "monitor", &spec, nullptr,
        &attributes, &error);
    ASSERT_NE(monitor, nullptr) << pa_strerror(error);
    std::atomic<float> loudest{0};
    std::jthread recorder([&](std::stop_token stop) {
        std::vector<float> block(2'400);
        while (!stop.stop_requested()) {
            int failure = 0;
            if (pa_simple_read(monitor, block.data(), block.size() * sizeof(float), &failure) < 0)
                return;
            for (float sample : block)
                if (std::fabs(sample) > loudest)
                    loudest = std::fabs(sample);
        }
    });

    start(false);
    send({{"action", "download-model"}, {"modelId", "local:kokoro"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["downloadModel"] == "" && lists(r, "local:kokoro"); }));
    send({{"action", "preview-agent"}, {"speechModel", "local:kokoro"}, {"voice", "af_heart"}});
    ASSERT_TRUE(reportWhere([](const json& r) { return r["previewActive"] == true; }));
    auto finished = reportWhere([](const json& r) { return r["previewActive"] == false; });
    ASSERT_TRUE(finished);
    EXPECT_EQ((*finished)["error"], "");
    EXPECT_TRUE(eventually([&] { return loudest > 0.05f; }, 5s)) << loudest;
    recorder.request_stop();
    recorder.join();
    pa_simple_free(monitor);
}

} // namespace
} // namespace mirel::notch
