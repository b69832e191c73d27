#pragma once
// The mouth of a voice object: a reply's text cleaned, cut into chunks,
// synthesised by the chosen speech engine (Kokoro or Pocket TTS loaded by
// the speech models' part, or the desktop's omni model) and played on the
// playback queue. One speaking task runs at a time; a newer one or a stop
// supersedes it.
//
// Main thread only. Synthesis runs on workers; the playback queue tells
// when what was queued has been heard.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "native/notch/voice/MainThreadWork.h"
#include "native/notch/voice/RemoteAudio.h"
#include "native/notch/voice/SpeechEngines.h"
#include "native/notch/voice/VoiceError.h"
#include "native/notch/voice/VoiceSession.h"

namespace mirel::notch {

class AudioOutput;
class VoicePlayback;

// Who speaks: the speech model ("pocket-tts", "kokoro" or the omni
// model's id), its voice, and the agent's language for Kokoro ("auto"
// or empty to tell by the text).
struct SpeechChoice {
    std::string model;
    std::string voice;
    std::string language;
};

class VoiceSpeaker {
public:
    // How a speaking task ended; `done` runs once on the main thread with
    // it and the session generation the task started in:
    // - NotStarted: the local engine is not loaded; nothing changed.
    // - Finished: everything was heard; the status was cleared and reported.
    // - ListenAgain: as Finished in a voice chat asked to resume; nothing is
    //   reported and the caller starts listening with the token.
    // - Failed: the session was stopped with the failure shown.
    // - Dropped: stopped or superseded first; nothing was touched.
    enum class End { NotStarted, Finished, ListenAgain, Failed, Dropped };
    using Done = std::function<void(End end, std::uint64_t token)>;

    VoiceSpeaker(VoiceSession& session, const SpeechEngines& engines, RemoteAudio& remote,
        std::shared_ptr<AudioOutput> output, MainThreadWork::Post post);
    ~VoiceSpeaker();
    VoiceSpeaker(const VoiceSpeaker&) = delete;
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;

    void speak(const std::string& text, SpeechChoice choice, bool resume, Done done = {});
    // Ends the task that speaks, if any, and silences what it queued.
    void cancel();
    VoicePlayback& playback() { return *playback_; }

private:
    struct Task;
    void speakChunks(std::shared_ptr<Task> task, std::string text);
    void speakNext(std::shared_ptr<Task> task);
    void speakSamples(const std::shared_ptr<Task>& task, tl::expected<std::vector<float>, VoiceError> samples);
    void drain(std::shared_ptr<Task> task);
    void finish(const std::shared_ptr<Task>& task);
    void fail(const std::shared_ptr<Task>& task, const VoiceError& failure);
    // A task's check after each wait: false when it must end.
    bool live(const Task& task) const;
    VoiceState& shown() { return session_.state(); }

    VoiceSession& session_;
    const SpeechEngines& engines_;
    RemoteAudio& remote_;
    std::shared_ptr<VoicePlayback> playback_;
    std::shared_ptr<Task> speaking_;
    // Declared last: its workers end before what they report to.
    MainThreadWork work_;
};

} // namespace mirel::notch
