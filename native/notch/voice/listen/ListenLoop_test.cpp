// The listen loop in virtual time: segments cut by silence and by the cap,
// the pre-roll, the final segment of a finished dictation, the two
// time-outs, and a stop while a segment is transcribed.

#include <gtest/gtest.h>

#include "native/notch/Sentences.h"
#include "native/notch/testing/ListenTesting.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::Listening;

// A level the test detector counts as speech; silence is all zeros.
constexpr float kSpeech = 0.9f;
constexpr float kSilence = 0.0f;

// Each chunk holds 4,096 samples. A segment is its pre-roll, its speech, and the four silent
// chunks that end it.
TEST(ListenLoop, SegmentsEndAfterTheFourthSilentChunkAndKeepTheirPreRoll)
{
    struct Case {
        const char* name;
        int silenceBefore;
        int speech;
        std::size_t samples; // of the handed-over segment
    };
    const Case cases[] = {
        // Before speech the window keeps what came, up to one second.
        {"two chunks of pre-roll", 2, 1, (2 + 1 + 4) * 4096},
        {"pre-roll cut to one second", 10, 1, 16'000 + (1 + 4) * 4096},
        {"two speech chunks", 0, 2, (2 + 4) * 4096},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l;
        l.begin(false);
        ASSERT_TRUE(l.voice().state().recording);
        EXPECT_EQ(l.voice().state().status, sentences::kTalkToMirel);
        l.chunks(kSilence, test.silenceBefore);
        l.chunks(kSpeech, test.speech);
        l.chunks(kSilence, 3);
        EXPECT_TRUE(l.transcriptions().empty()) << "three silent chunks (12,288 samples) keep the segment";
        EXPECT_TRUE(l.voice().state().recording);
        l.chunks(kSilence);
        auto asked = l.transcriptions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(Listening::samplesIn(asked[0]), test.samples);
        EXPECT_FALSE(l.voice().state().recording);
        EXPECT_TRUE(l.voice().state().processing);
        EXPECT_EQ(l.voice().state().status, sentences::kTranscribing);
        // Capture stops while a segment is transcribed.
        EXPECT_FALSE(l.h.input->running);

        // Dictation hands the text over and listens on.
        l.answer(asked[0], "  hello there \n");
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(l.heard[0], std::make_pair(std::string("hello there"), false));
        EXPECT_TRUE(l.voice().state().recording);
        EXPECT_FALSE(l.voice().state().processing);
        EXPECT_EQ(l.voice().state().status, sentences::kTalkToMirel);
        // Dictation restarts the input after the answer, which is its second start.
        EXPECT_EQ(l.h.input->starts, 2);
    }
}

TEST(ListenLoop, ContinuousSpeechIsHandedOverAtTheCapAndDictationListensOn)
{
    Listening l;
    l.begin(false);
    // 117 chunks are 479,232 samples; the 118th reaches the cap.
    for (int i = 0; i < 117; ++i)
        l.h.input->deliver(std::vector<float>(4096, kSpeech));
    // Lets the loop process the queued chunks without adding new ones.
    l.step(100ms);
    EXPECT_TRUE(l.transcriptions().empty());
    l.chunks(kSpeech);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Listening::samplesIn(asked[0]), 118u * 4096);
    l.answer(asked[0], "a long speech");
    EXPECT_TRUE(l.voice().state().recording);
    // The next pass starts empty: one more chunk of speech and four of
    // silence make a segment of five chunks.
    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(Listening::samplesIn(asked[0]), 5u * 4096);
}

TEST(ListenLoop, AFinishedDictationTranscribesWhatItHeardWhenLongAndLoudEnough)
{
    struct Case {
        const char* name;
        std::size_t samples;
        float level;
        bool transcribed;
    };
    const Case cases[] = {
        // 0.3 is no speech to the detector, but well above the energy gate.
        {"loud, 0.1 s", 1'600, 0.3f, true},
        {"loud, just short", 1'599, 0.3f, false},
        {"quiet", 8'000, 0.004f, false}, // mean square 0.000016
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l;
        l.begin(false);
        l.h.input->deliver(std::vector<float>(test.samples, test.level));
        l.voice().finishDictation();
        EXPECT_EQ(l.voice().state().status, sentences::kFinishingDictation);
        EXPECT_FALSE(l.voice().state().recording);
        EXPECT_TRUE(l.voice().state().processing);
        l.step(100ms);
        auto asked = l.transcriptions();
        ASSERT_EQ(asked.size(), test.transcribed ? 1u : 0u);
        if (test.transcribed) {
            EXPECT_EQ(Listening::samplesIn(asked[0]), test.samples);
            l.answer(asked[0], "last words");
            ASSERT_EQ(l.heard.size(), 1u);
            EXPECT_EQ(l.heard[0], std::make_pair(std::string("last words"), false));
        }
        EXPECT_FALSE(l.voice().state().processing);
        EXPECT_FALSE(l.voice().state().recording);
        // A finished dictation clears its status and error, and capture is not started again.
        EXPECT_EQ(l.voice().state().status, "");
        EXPECT_EQ(l.voice().state().error, "");
        EXPECT_EQ(l.h.input->starts, 1);
    }
}

TEST(ListenLoop, FinishingDuringTranscriptionEndsAfterThatSegment)
{
    Listening l;
    l.begin(false);
    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    // Finishing while a transcript is pending lets that segment deliver, then ends without
    // restarting capture and clears finishing().
    l.voice().finishDictation();
    l.answer(asked[0], "the end");
    EXPECT_EQ(l.heard.size(), 1u);
    EXPECT_FALSE(l.voice().state().recording);
    EXPECT_FALSE(l.voice().state().processing);
    EXPECT_FALSE(l.voice().listener().finishing());
    EXPECT_EQ(l.h.input->starts, 1);
}

TEST(ListenLoop, AVoiceChatListensAgainAfterAnEmptyTranscriptAndWaitsAfterText)
{
    Listening l;
    // true begins a voice chat rather than a dictation.
    l.begin(true);
    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    // A transcript of only whitespace delivers nothing, and the chat listens again.
    l.answer(asked[0], " \n ");
    EXPECT_TRUE(l.heard.empty());
    EXPECT_TRUE(l.voice().state().recording);
    EXPECT_EQ(l.voice().state().status, sentences::kTalkToMirel);

    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    l.answer(asked[0], "what time is it");
    ASSERT_EQ(l.heard.size(), 1u);
    // true marks text heard in a voice chat.
    EXPECT_EQ(l.heard[0], std::make_pair(std::string("what time is it"), true));
    EXPECT_FALSE(l.voice().state().recording);
    EXPECT_TRUE(l.voice().state().conversation);
    EXPECT_EQ(l.voice().state().status, sentences::kThinking);
    // Nothing is heard while the chat waits for its reply.
    int analysed = l.detector->chunks;
    l.chunks(kSpeech, 20);
    EXPECT_EQ(l.detector->chunks, analysed);
    EXPECT_EQ(l.voice().state().status, sentences::kThinking);
    EXPECT_EQ(l.voice().state().error, "");
}

TEST(ListenLoop, AStopDuringTranscriptionDeliversNothing)
{
    Listening l;
    l.begin(false);
    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    l.voice().stop();
    // Stopping sends a cancel with the pending transcription's id, so the late answer below is
    // dropped.
    auto cancels = l.h.take("voice-cancel");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0]["id"], asked[0]["id"]);
    l.answer(asked[0], "too late");
    EXPECT_TRUE(l.heard.empty());
    EXPECT_FALSE(l.voice().state().recording);
    EXPECT_EQ(l.voice().state().error, "");
    EXPECT_EQ(l.h.input->starts, 1);
}

TEST(ListenLoop, TheTwoTimeOuts)
{
    {
        SCOPED_TRACE("no samples for more than 10 s");
        Listening l;
        l.begin(false);
        // Exactly 10 s without samples still counts as recording; only going past 10 s ends the
        // session with kMicrophoneStopped.
        l.step(10s);
        EXPECT_TRUE(l.voice().state().recording);
        l.step(100ms);
        EXPECT_EQ(l.voice().state().error, sentences::kMicrophoneStopped);
        EXPECT_FALSE(l.voice().state().recording);
        EXPECT_FALSE(l.h.input->running);
    }
    {
        SCOPED_TRACE("no speech for more than 60 s");
        Listening l;
        l.begin(false);
        for (int i = 0; i < 600; ++i) {
            // 1,600 samples every 100 ms is 16 kHz in real time, so 600 steps make 60 s.
            l.h.input->deliver(std::vector<float>(1'600, kSilence));
            l.step(100ms);
        }
        EXPECT_TRUE(l.voice().state().recording) << "60 s is not more than 60 s";
        // The detector only sees whole 4,096-sample chunks, at most 234 of them.
        EXPECT_LE(l.detector->chunks, 600 * 1'600 / 4096);
        l.h.input->deliver(std::vector<float>(1'600, kSilence));
        l.step(100ms);
        // Going past 60 s without speech ends the session with a status and no error, and nothing
        // is transcribed.
        EXPECT_FALSE(l.voice().state().recording);
        EXPECT_EQ(l.voice().state().status, sentences::kNoSpeechDetected);
        EXPECT_EQ(l.voice().state().error, "");
        EXPECT_TRUE(l.transcriptions().empty());
    }
}

// A transcription may take longer than the no-audio limit (Whisper up to
// two minutes); the next pass must not count that time as a silent
// microphone.
TEST(ListenLoop, ANewPassStartsItsNoAudioTimeAfresh)
{
    Listening l;
    l.begin(false);
    l.chunks(kSpeech);
    l.chunks(kSilence, 4);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    // 30 s pass while the transcription is pending, well beyond the 10 s limit for no audio.
    l.h.clock.advance(30s);
    l.answer(asked[0], "slow words");
    // 5 s into the new pass is measured from its own start, so recording goes on.
    l.step(5s);
    EXPECT_TRUE(l.voice().state().recording);
    EXPECT_EQ(l.voice().state().error, "");
}

TEST(ListenLoop, WithoutADetectorListeningReturnsAtOnce)
{
    testing::VoiceHarness h("listen-nodetector");
    bool ended = false;
    // With no detector, listening reports success at once without starting the input.
    h.shared().listen(h.shared().generation(), [&](tl::expected<void, VoiceError> result) {
        ended = result.has_value();
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(h.input->starts, 0);
    EXPECT_FALSE(h.shared().state().recording);
}

TEST(ListenLoop, CaptureFailuresEndTheSessionWithTheirSentence)
{
    struct Case {
        const char* name;
        InputFormat format;
        std::optional<VoiceError> startError;
        std::string error;
    };
    const Case cases[] = {
        {"rate 0", {0, 1}, std::nullopt, sentences::kNoMicrophone},
        {"no channels", {48'000, 0}, std::nullopt, sentences::kNoMicrophone},
        {"the input does not start", {48'000, 2}, VoiceError::system("Connection refused"), "Connection refused"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l;
        l.h.input->format = test.format;
        l.h.input->startError = test.startError;
        l.begin(false);
        EXPECT_EQ(l.voice().state().error, test.error);
        EXPECT_FALSE(l.voice().state().recording);
        EXPECT_FALSE(l.voice().state().processing);
        EXPECT_FALSE(l.voice().listener().capturing());
    }
}

} // namespace
} // namespace mirel::notch
