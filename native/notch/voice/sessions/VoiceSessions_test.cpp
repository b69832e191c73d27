// Sessions on the chat's voice object with the fake microphone and the
// desktop's omni model answering through the test: refusals, missing
// models, the microphone authorization, replies and read-aloud.

#include <gtest/gtest.h>

#include "native/notch/Sentences.h"
#include "native/notch/testing/ListenTesting.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using testing::Listening;

// Each case marks one part of the widget busy before `start`, then checks that the generation, the
// earlier error, the sent messages and the fake input's start count are all unchanged, so a
// refused start leaves no trace.
TEST(VoiceSessions, StartsWhileAnythingIsBusyAreIgnoredSilently)
{
    // A case names the busy part for SCOPED_TRACE, picks dictation (false) or voice chat (true)
    // for `start`, and sets the one flag that should make the voice refuse.
    struct Case {
        const char* name;
        bool chat;
        std::function<void(Listening&)> busy;
    };
    const Case cases[] = {
        {"a read-aloud runs", false, [](Listening& l) { l.voice().state().processing = true; }},
        {"the preview speaks", true, [](Listening& l) { l.h.preview().state().speaking = true; }},
        {"the preview loads", false, [](Listening& l) { l.h.preview().state().loading = true; }},
        {"a download loads", true, [](Listening& l) { l.h.downloads().state().loading = true; }},
        {"this voice loads", false, [](Listening& l) { l.voice().state().loading = true; }},
        {"already listening", false, [](Listening& l) { l.voice().state().recording = true; }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Listening l;
        // The agent and detector are set so that a start would otherwise go ahead; the busy flag
        // is then the only reason left to refuse.
        l.voice().useAgent(testing::omniAgent());
        l.voice().engines().setDetector(l.detector);
        // A start that goes ahead clears the error, as the dictation in the missing-models test
        // shows, so an unchanged "earlier" proves this start did nothing.
        l.voice().state().setError("earlier");
        test.busy(l);
        // Cleared after the busy setup, so only messages sent by `start` itself would be seen.
        l.h.sent.clear();
        // The generation moves when a session begins; an equal value afterwards means none began.
        auto generation = l.voice().generation();
        l.voice().start(test.chat, [](const std::string&, bool) {});
        EXPECT_EQ(l.voice().generation(), generation);
        EXPECT_EQ(l.voice().state().error, "earlier");
        EXPECT_TRUE(l.h.sent.empty());
        EXPECT_EQ(l.h.input->starts, 0);
    }
}

// With the speech model missing, a chat start sets only the download error and reports it once; a
// dictation on the same voice still starts.
TEST(VoiceSessions, MissingModelsSetOnlyTheError)
{
    Listening l;
    // Transcription by the installed omni model, speech by Kokoro, which is not.
    l.voice().useAgent(testing::omniAgent("local:kokoro"));
    l.h.sent.clear();
    auto generation = l.voice().generation();
    l.voice().start(true, [](const std::string&, bool) {});
    EXPECT_EQ(l.voice().state().error, sentences::kDownloadVoiceModels);
    EXPECT_EQ(l.voice().generation(), generation);
    EXPECT_FALSE(l.voice().state().conversation);
    EXPECT_FALSE(l.voice().state().processing);
    EXPECT_EQ(l.voice().state().status, "");
    // Exactly one voice-state report, and it carries the same sentence as the stored error.
    auto reports = l.h.take("voice-state");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["error"], sentences::kDownloadVoiceModels);
    EXPECT_TRUE(l.h.sent.empty());
    // A dictation needs only the transcription model.
    l.voice().engines().setDetector(l.detector);
    // Same voice, same missing speech model: this start records and clears the download error.
    l.voice().start(false, [](const std::string&, bool) {});
    EXPECT_TRUE(l.voice().state().recording);
    EXPECT_EQ(l.voice().state().error, "");
}

// The stored status, read by `refreshPermission`, refuses silently; a status that changed after
// that read is caught by `start` itself, which refuses with the microphone sentence.
TEST(VoiceSessions, TheMicrophoneAuthorization)
{
    {
        SCOPED_TRACE("denied when the voice last read it: refused silently");
        Listening l;
        l.h.microphone->set(MicrophoneStatus::Denied);
        // The denied status is stored before the start, so `canDictate` and `canVoiceChat` already
        // answer false.
        l.voice().refreshPermission();
        l.voice().useAgent(testing::omniAgent());
        l.voice().state().setError("earlier");
        EXPECT_FALSE(l.voice().canDictate());
        EXPECT_FALSE(l.voice().canVoiceChat());
        auto generation = l.voice().generation();
        // Refused the way a busy start is: no new generation and the earlier error kept.
        l.voice().start(false, [](const std::string&, bool) {});
        EXPECT_EQ(l.voice().generation(), generation);
        EXPECT_EQ(l.voice().state().error, "earlier");
    }
    {
        SCOPED_TRACE("authorized when the voice read it, denied when the session reads it");
        Listening l;
        l.voice().useAgent(testing::omniAgent());
        l.voice().engines().setDetector(l.detector);
        // The stored status starts out authorized, so the refusal below can come only from the
        // read made by `start`.
        ASSERT_EQ(l.voice().state().microphonePermission, MicrophoneStatus::Authorized);
        // Only the fake microphone changes; without a refresh the voice still holds the authorized
        // status.
        l.h.microphone->set(MicrophoneStatus::Denied);
        l.voice().start(false, [](const std::string&, bool) {});
        EXPECT_EQ(l.voice().state().error, sentences::kMicrophoneAccessOff);
        EXPECT_FALSE(l.voice().state().processing);
        EXPECT_FALSE(l.voice().state().recording);
        // The fake input never started: the check comes before the microphone opens.
        EXPECT_EQ(l.h.input->starts, 0);
        auto reports = l.h.take("voice-state");
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back()["error"], sentences::kMicrophoneAccessOff);
        EXPECT_EQ(reports.back()["active"], false);
    }
}

// A dictation stops within about a second of access being revoked, even though `refreshPermission`
// is asked every 16 ms and rereads at most once a second.
TEST(VoiceSessions, RevokingAccessStopsADictationWithinASecond)
{
    Listening l;
    l.begin(false);
    ASSERT_TRUE(l.voice().state().recording);
    // Asked 60 times a second: it reads at most once a second.
    auto ask = [&] {
        l.voice().refreshPermission();
        l.h.scheduler.advance(16ms);
    };
    // Ten asks move the fake scheduler 160 ms, so the revoke comes between reads; the bound below
    // allows a full second plus 100 ms of slack.
    for (int i = 0; i < 10; ++i)
        ask();
    l.h.microphone->set(MicrophoneStatus::Denied);
    auto revoked = l.h.clock.now();
    // Gives up after 3 s of fake time, so a voice that never rereads fails the checks below
    // instead of looping forever.
    while (l.voice().state().recording && l.h.clock.now() - revoked < 3s)
        ask();
    EXPECT_FALSE(l.voice().state().recording);
    EXPECT_LE(l.h.clock.now() - revoked, 1100ms);
    EXPECT_EQ(l.voice().state().microphonePermission, MicrophoneStatus::Denied);
    EXPECT_EQ(l.h.take("voice-state").back()["microphonePermission"], "denied");

    // Idle, a change only updates the stored status and reports it.
    l.h.microphone->set(MicrophoneStatus::Authorized);
    // Past the one-second spacing, so the next call reads the microphone again.
    l.h.scheduler.advance(1100ms);
    l.voice().refreshPermission();
    EXPECT_EQ(l.voice().state().microphonePermission, MicrophoneStatus::Authorized);
    EXPECT_EQ(l.h.take("voice-state").size(), 1u);
    l.voice().refreshPermission(); // within the second: not read again
    EXPECT_TRUE(l.h.take("voice-state").empty());
}

// A reply marked as failed ends the chat with its text as the error; a reply arriving after that
// changes nothing.
TEST(VoiceSessions, AFailedReplyStopsWithItsText)
{
    Listening l;
    l.begin(true);
    // A chunk at level 0.9 then four at 0.0 make exactly one transcription request, as the
    // assertion below requires.
    l.chunks(0.9f);
    l.chunks(0.0f, 4);
    auto asked = l.transcriptions();
    ASSERT_EQ(asked.size(), 1u);
    l.answer(asked[0], "hello");
    ASSERT_EQ(l.voice().state().status, sentences::kThinking);
    // The second argument marks the reply as failed, and its text becomes the error.
    l.voice().reply("The model is not loaded.", true);
    EXPECT_EQ(l.voice().state().error, "The model is not loaded.");
    EXPECT_FALSE(l.voice().state().conversation);
    EXPECT_EQ(l.voice().state().status, "");
    // After the chat ended a reply does nothing.
    auto generation = l.voice().generation();
    l.voice().reply("late", false);
    EXPECT_EQ(l.voice().generation(), generation);
    EXPECT_FALSE(l.voice().state().speaking);
}

// Speaks through the omni model until it asks for no more, answering each
// request; returns how many it sent.
int speakThrough(Listening& l, const std::function<bool()>& done)
{
    int requests = 0;
    // At most 50 rounds, so a session that never reaches `done` ends the loop rather than hanging;
    // each round settles until `done` holds or speech was asked for, then answers every pending
    // request.
    for (int round = 0; round < 50 && !done(); ++round) {
        l.settle([&] { return done() || l.asked("speech"); });
        for (const auto& request : l.speechRequests()) {
            ++requests;
            l.speakBack(request);
        }
    }
    return requests;
}

TEST(VoiceSessions, ASpokenChatReplyListensAgainWithTheChatsToken)
{
    Listening l;
    l.begin(true);
    // The chat's generation, which listening must still carry after the reply is spoken.
    auto token = l.voice().generation();
    l.chunks(0.9f);
    l.chunks(0.0f, 4);
    l.answer(l.transcriptions().at(0), "hello");
    // 70 words of eight letters: chunks of 33, 33 and 4 words.
    std::string reply;
    // Every word after the first gets a leading space: 70 eight-letter words make 629 characters.
    for (int i = 0; i < 70; ++i)
        reply += (i ? " " : "") + std::string("abcdefgh");
    l.voice().reply(reply, false);
    EXPECT_TRUE(l.voice().state().speaking);
    EXPECT_EQ(l.voice().state().status, sentences::kSpeaking);
    EXPECT_EQ(speakThrough(l, [&] { return l.voice().state().recording; }), 3) << "one speech request per chunk";
    EXPECT_FALSE(l.voice().state().speaking);
    EXPECT_TRUE(l.voice().state().recording);
    EXPECT_EQ(l.voice().state().status, sentences::kTalkToMirel);
    EXPECT_EQ(l.voice().generation(), token);
    // Two starts of the fake input: the first listening, then the one resumed after the reply.
    EXPECT_EQ(l.h.input->starts, 2);
    // Three answered requests of 2,400 frames each, a tenth of a second apiece at 24,000 Hz.
    EXPECT_EQ(l.output->heard, 3u * 2'400);
    // The next utterance goes on as the first.
    l.chunks(0.9f);
    l.chunks(0.0f, 4);
    // The resumed listening hands its utterance on exactly as the first one did.
    EXPECT_EQ(l.transcriptions().size(), 1u);

    // Stopped while speaking: listening does not start again.
    Listening stopped("listen-stopped");
    stopped.begin(true);
    stopped.chunks(0.9f);
    stopped.chunks(0.0f, 4);
    stopped.answer(stopped.transcriptions().at(0), "hello");
    stopped.voice().reply("Hi!", false);
    stopped.voice().stop();
    // The condition never holds, so settling runs to its limit of 40 and pending work gets its
    // chance to restart listening before the checks.
    stopped.settle([] { return false; }, 40);
    EXPECT_FALSE(stopped.voice().state().recording);
    // Only the first start: the stop kept listening from resuming.
    EXPECT_EQ(stopped.h.input->starts, 1);
}

TEST(VoiceSessions, AStopWhileDrainingLeavesNothingQueuedAndReportsNoMore)
{
    Listening l;
    // A stalled output takes no samples, so the spoken audio stays queued in playback.
    l.output->stalled = true;
    l.voice().useAgent(testing::omniAgent());
    l.voice().readAloud("A short reply.");
    l.settle([&] { return l.asked("speech"); });
    auto asked = l.speechRequests();
    ASSERT_EQ(asked.size(), 1u);
    l.speakBack(asked[0]);
    ASSERT_TRUE(l.settle([&] { return l.voice().speaker().playback().queued() > 0; }));
    // 200 ms of fake time with nothing heard, so speaking is still true.
    l.h.scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(l.voice().state().speaking) << "still draining";
    l.voice().stop();
    // Cleared after the stop, so any voice-state report found below came later.
    l.h.sent.clear();
    // Unstalled so queued samples could now drain; none should remain, and no report should
    // follow.
    l.output->stalled = false;
    l.settle([] { return false; }, 40);
    EXPECT_EQ(l.voice().speaker().playback().queued(), 0u);
    EXPECT_TRUE(l.h.take("voice-state").empty());
    EXPECT_FALSE(l.voice().state().speaking);
    EXPECT_FALSE(l.voice().state().readAloudText);
}

// The same text toggles reading off, a different text replaces it, reading and dictation exclude
// each other, and without a speech model nothing is read.
TEST(VoiceSessions, ReadingAloudTogglesAndReplaces)
{
    Listening l;
    l.voice().useAgent(testing::omniAgent());
    l.voice().readAloud("First reply");
    EXPECT_EQ(l.voice().state().readAloudText, std::optional<std::string>("First reply"));
    EXPECT_TRUE(l.voice().state().processing);
    EXPECT_TRUE(l.voice().state().speaking);
    EXPECT_EQ(l.voice().state().status, sentences::kSpeaking);

    // The same text again stops it.
    l.voice().readAloud("First reply");
    EXPECT_FALSE(l.voice().state().readAloudText);
    EXPECT_FALSE(l.voice().state().processing);
    EXPECT_FALSE(l.voice().state().speaking);
    // The condition never holds, so settling runs to its limit and shows the stopped reading does
    // not pick up again.
    l.settle([] { return false; }, 40);
    EXPECT_FALSE(l.voice().state().processing);
    // Takes the requests the stopped reading left, so the count below covers only the next
    // reading.
    l.speechRequests();

    // A different text replaces the one being read, and ends by itself.
    l.voice().readAloud("First reply");
    // Replaced before any answer: the count below expects one speech request, for the second text
    // only.
    l.voice().readAloud("Second reply");
    EXPECT_EQ(l.voice().state().readAloudText, std::optional<std::string>("Second reply"));
    EXPECT_EQ(speakThrough(l, [&] { return !l.voice().state().readAloudText; }), 1);
    EXPECT_FALSE(l.voice().state().readAloudText);
    EXPECT_FALSE(l.voice().state().processing);
    EXPECT_EQ(l.voice().state().status, "");

    // While a dictation runs, a read-aloud stops it first; a dictation does
    // not start while reading.
    l.voice().engines().setDetector(l.detector);
    l.voice().start(false, [](const std::string&, bool) {});
    ASSERT_TRUE(l.voice().state().recording);
    // Reading aloud stops the running dictation first.
    l.voice().readAloud("Third");
    EXPECT_FALSE(l.voice().state().recording);
    auto generation = l.voice().generation();
    // Refused while reading: the generation stays the same.
    l.voice().start(false, [](const std::string&, bool) {});
    EXPECT_EQ(l.voice().generation(), generation);

    // Without a speech model there is nothing to read with.
    Listening none("listen-nospeech");
    none.voice().useAgent(testing::omniAgent(""));
    none.voice().readAloud("Reply");
    // The read-aloud never begins, so no text is kept.
    EXPECT_FALSE(none.voice().state().readAloudText);
}

} // namespace
} // namespace mirel::notch
