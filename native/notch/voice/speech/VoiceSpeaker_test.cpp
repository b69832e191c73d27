// Speaking through a voice object: the engines' roads to playback, the
// states and reports, and how stops and failures end the task. Time is
// virtual; synthesis and the playback executor are real threads, waited for
// through the main queue.

#include <gtest/gtest.h>

#include <thread>

#include "common/encoding/base64.h"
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
using End = Voice::SpeechEnd;

// Records how a speech task ended through its Done callback: the last end kind, the token passed
// with it, and how many times the callback ran, so a test can check that it ran exactly once.
struct Ending {
    std::optional<End> end;
    std::uint64_t token = 0;
    int calls = 0;
    VoiceSpeaker::Done callback()
    {
        // The lambda captures this, so the Ending must outlive the speech task it is given to;
        // each test keeps it on its own stack until the end has been seen.
        return [this](End how, std::uint64_t at) {
            end = how;
            token = at;
            ++calls;
        };
    }
};

// Each test gets a fresh harness named "speak" and a TestAudioOutput it can inspect for streams,
// written samples, open count, refusals and held-back buffers.
class Speaking : public ::testing::Test {
protected:
    // Lets the executor and the polls run a little: for checks that
    // nothing more happens.
    void settle()
    {
        // Twenty rounds of draining the main queue, advancing virtual time by 50 ms and sleeping 5
        // ms of real time give the real synthesis and executor threads about 100 ms of wall time
        // and one second of virtual time to produce anything late.
        for (int i = 0; i < 20; ++i) {
            harness.queue.runUntil([] { return true; });
            harness.scheduler.advance(50ms);
            std::this_thread::sleep_for(5ms);
        }
    }
    void loadPocket()
    {
        // A failed ASSERT here only returns from this helper, so the calling test goes on without
        // the engine and fails at its own checks.
        ASSERT_TRUE(ensurePocketTtsModels(harness.system->folders(), nullptr));
        auto engine = PocketSynthesizer::create(harness.system->folders(), "alba");
        ASSERT_TRUE(engine);
        voice().engines().setPocketTts(*engine);
    }
    void loadKokoro()
    {
        ASSERT_TRUE(downloadKokoroModels(harness.system->folders(), nullptr));
        auto engine = KokoroSynthesizer::create(harness.system->folders(), "af_heart");
        ASSERT_TRUE(engine);
        voice().engines().setKokoro(*engine);
    }
    void useOmni()
    {
        // An agent whose speech model is the omni id sends its speech out as voice-api requests,
        // which the tests answer through voice().remote().
        AgentVoiceConfiguration omni;
        omni.agentId = "a";
        omni.speechModel = std::string(kOmniModelId);
        omni.speechEnabled = true;
        voice().useAgent(omni);
        // Cleared so that afterwards only the messages caused by speaking are seen.
        harness.sent.clear();
    }
    Voice& voice() { return harness.shared(); }
    // Collects the status of each voice-state report taken from the harness, in the order they
    // were sent.
    std::vector<std::string> statuses()
    {
        std::vector<std::string> list;
        for (const auto& report : harness.take("voice-state"))
            list.push_back(report["status"]);
        return list;
    }

    // Shared with the harness, so the test reads what playback wrote and can make it refuse or
    // hold back.
    std::shared_ptr<TestAudioOutput> output = std::make_shared<TestAudioOutput>();
    VoiceHarness harness{"speak", output};
};

TEST_F(Speaking, PocketTtsStreamsFramesAndEndsWithAClearedStatus)
{
    loadPocket();
    Ending ending;
    // The text includes Markdown marks; the test only checks that real audio came out and how the
    // task ended.
    voice().speak("# Hello\nThis is **Mirel** speaking.", false, ending.callback());
    // The speaking state and its status are set inside speak itself, before any audio exists.
    EXPECT_TRUE(voice().state().speaking);
    EXPECT_EQ(voice().state().status, "Speaking…");
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Finished);
    EXPECT_EQ(ending.calls, 1);
    EXPECT_FALSE(voice().state().speaking);
    EXPECT_EQ(voice().state().status, "");
    // Exactly two reports: the status set when speech starts and cleared at the end, with none in
    // between.
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Speaking…", ""}));
    ASSERT_EQ(output->streams(), 1u);
    EXPECT_GT(output->written(0).size(), 4'800u); // some speech, not a click
    // Stopped and released after the utterance (on the executor, soon).
    EXPECT_TRUE(harness.runUntil([&] { return output->shared->open == 0; }));
}

TEST_F(Speaking, OnlyWhiteSpaceSetsAndClearsSpeakingAndPlaysNothing)
{
    // Whitespace-only text still goes through the full start and end: speaking is set, then
    // Finished arrives with nothing written.
    loadPocket();
    Ending ending;
    voice().speak(" \n\t ", false, ending.callback());
    EXPECT_TRUE(voice().state().speaking);
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Finished);
    EXPECT_FALSE(voice().state().speaking);
    EXPECT_TRUE(output->written(0).empty());
}

TEST_F(Speaking, WithoutTheLocalEngineNothingHappens)
{
    // No engine is loaded, and ending.end is checked without running the harness, so the
    // NotStarted end must come from inside speak itself.
    Ending ending;
    voice().speak("Hello.", true, ending.callback());
    ASSERT_TRUE(ending.end);
    EXPECT_EQ(*ending.end, End::NotStarted);
    EXPECT_FALSE(voice().state().speaking);
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_EQ(output->streams(), 0u);
}

TEST_F(Speaking, KokoroPlaysTheWaveOfTheChosenVoice)
{
    loadKokoro();
    AgentVoiceConfiguration agent;
    agent.agentId = "a";
    agent.speechModel = "local:kokoro";
    agent.voice = "af_heart";
    // With the language on "auto", the French text is expected to be played with the ff_siwis
    // voice, not the agent's af_heart, as the expected wave shows.
    agent.speechLanguage = "auto";
    agent.speechEnabled = true;
    voice().useAgent(agent);
    voice().engines().setKokoro(*KokoroSynthesizer::create(harness.system->folders(), "af_heart"));
    const std::string french = "Bonjour tout le monde, je suis très heureuse de vous parler aujourd'hui de la météo.";
    Ending ending;
    voice().speak(french, false, ending.callback());
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Finished);
    // What was played is the wave of the one chunk. espeak-ng varies a
    // few samples from run to run, so the length is compared loosely.
    auto expected = KokoroSynthesizer::create(harness.system->folders(), "af_heart")
                        .value()
                        ->synthesize(french, "ff_siwis")
                        .and_then([](const std::string& wave) {
                            return SpeechWAV::samples(wave).map_error([](const VoiceError& e) { return e.description; });
                        });
    ASSERT_TRUE(expected);
    double played = static_cast<double>(output->written(0).size());
    // The tolerance is 3% of the expected length: for 100000 expected samples, anything from 97000
    // to 103000 passes.
    EXPECT_NEAR(played, static_cast<double>(expected->size()), 0.03 * static_cast<double>(expected->size()));
}

TEST_F(Speaking, TheOmniModelSendsOneRequestPerChunk)
{
    // Seventy repetitions of "word " make text that wordChunks splits into exactly two chunks,
    // which the assertion below pins.
    useOmni();
    std::string longText;
    for (int i = 0; i < 70; ++i)
        longText += "word ";
    auto chunks = wordChunks(longText);
    ASSERT_EQ(chunks.size(), 2u);
    Ending ending;
    voice().speak(longText, false, ending.callback());
    std::vector<json> requests;
    // Each round waits for one voice-api request, takes it and answers it; only one request is
    // seen at a time, so the chunks go out one after another, in order.
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The request is emitted on the main thread once playback is ready.
        ASSERT_TRUE(harness.runUntil([&] {
            for (const auto& line : harness.sent)
                if (line.value("type", "") == "voice-api")
                    return true;
            return false;
        }));
        auto sent = harness.take("voice-api");
        ASSERT_EQ(sent.size(), 1u);
        requests.push_back(sent[0]);
        // The answer carries the request's id, which is how the remote side matches it to the
        // waiting chunk.
        voice().remote().answer({{"type", "voice-result"}, {"id", sent[0]["id"]},
            {"audio", base64Encode(std::string("\x00\x40\x00\xc0", 4))}});
    }
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Finished);
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["action"], "speech");
        EXPECT_EQ(requests[i]["model"], std::string(kOmniModelId));
        EXPECT_EQ(requests[i]["text"], chunks[i]);
        EXPECT_EQ(requests[i]["voice"], "female");
    }
    // The single stream holds exactly the samples made from the answered audio, and nothing more.
    EXPECT_EQ(output->written(0), (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f}));
}

TEST_F(Speaking, ThreeBytesOfOmniAudioStopWithInvalidSpeechAudio)
{
    useOmni();
    // Conversation mode is set here to check that a failure ends it.
    voice().state().conversation = true;
    Ending ending;
    voice().speak("Hello there.", true, ending.callback());
    ASSERT_TRUE(harness.runUntil([&] { return voice().remote().pending() == 1; }));
    auto sent = harness.take("voice-api");
    ASSERT_EQ(sent.size(), 1u);
    // Three bytes of audio are refused; ending.end is checked right after answer without running
    // the harness, so the failure is reported inside answer.
    voice().remote().answer({{"type", "voice-result"}, {"id", sent[0]["id"]}, {"audio", base64Encode(std::string("abc"))}});
    ASSERT_TRUE(ending.end);
    EXPECT_EQ(*ending.end, End::Failed);
    EXPECT_EQ(voice().state().error, "Invalid speech audio.");
    EXPECT_FALSE(voice().state().speaking);
    EXPECT_FALSE(voice().state().conversation);
    // The last voice-state report carries the same error text as the state.
    EXPECT_EQ(harness.take("voice-state").back()["error"], "Invalid speech audio.");
}

TEST_F(Speaking, AStopWhileDrainingEndsTheTaskWithoutAnotherReport)
{
    loadPocket();
    // Held-back buffers never complete, so the task stays in its drain wait until it is stopped.
    output->shared->holdBack = true; // nothing is ever heard
    Ending ending;
    voice().speak("Hello there.", false, ending.callback());
    // Synthesis done and buffers queued: the task waits for them to drain.
    ASSERT_TRUE(harness.runUntil([&] { return voice().speaker().playback().queued() > 0 && voice().speaker().playback().drainWaiters() > 0; }));
    voice().stop();
    // Clears whatever stop reported, so the check below sees only reports that come later.
    harness.sent.clear();
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Dropped);
    // Releasing the old buffers and settling checks that their late completion empties the queue
    // without reviving the dropped task, sending a report or setting an error.
    output->shared->holdBack = false; // the old buffers "complete" now
    settle();
    EXPECT_EQ(voice().speaker().playback().queued(), 0u);
    EXPECT_TRUE(harness.take("voice-state").empty());
    EXPECT_EQ(voice().state().error, "");
}

TEST_F(Speaking, AVoiceChatReplyHandsBackTheTokenToListenAgain)
{
    loadPocket();
    voice().state().conversation = true;
    // The generation is read before speak, and the end hands back this same value as the token for
    // listening again.
    std::uint64_t token = voice().generation();
    Ending ending;
    voice().speak("Sure.", true, ending.callback());
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::ListenAgain);
    EXPECT_EQ(ending.token, token);
    EXPECT_FALSE(voice().state().speaking);
    EXPECT_EQ(voice().state().status, "Speaking…"); // the listener sets its own
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Speaking…"}));

    // Stopped during speech: no listening.
    Ending stopped;
    voice().state().conversation = true;
    // stop comes right after speak, before any of the work has run, and the task ends as Dropped,
    // not ListenAgain.
    voice().speak("Sure.", true, stopped.callback());
    voice().stop();
    ASSERT_TRUE(harness.runUntil([&] { return stopped.end.has_value(); }));
    EXPECT_EQ(*stopped.end, End::Dropped);
}

TEST_F(Speaking, APlaybackThatCannotStartStopsWithItsSentence)
{
    loadPocket();
    // With a refusal set, opening the output fails; its text becomes the state's error word for
    // word, and the task ends as Failed.
    output->refusal = "The sound server could not be reached.";
    Ending ending;
    voice().speak("Hello.", false, ending.callback());
    ASSERT_TRUE(harness.runUntil([&] { return ending.end.has_value(); }));
    EXPECT_EQ(*ending.end, End::Failed);
    EXPECT_EQ(voice().state().error, "The sound server could not be reached.");
    EXPECT_FALSE(voice().state().speaking);
}

} // namespace
} // namespace mirel::notch
