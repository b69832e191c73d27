#pragma once
// The ear of a voice object: capture from the microphone into `samples`,
// and the listen loop that cuts what it hears into segments and hands each
// segment's text on. The loop sleeps until a chunk of samples is ready (or
// the dictation is to finish); its two limits, no audio for 10 s and no
// speech for 60 s, are timers of their own.
//
// Main thread only; the capture thread only appends samples.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "native/notch/Scheduler.h"
#include "native/notch/voice/MainThreadWork.h"
#include "native/notch/voice/VoiceError.h"
#include "native/notch/voice/VoiceSession.h"
#include "native/notch/voice/listen/AudioInput.h"
#include "native/notch/voice/listen/VoiceActivity.h"
#include "native/notch/voice/listen/VoiceSamples.h"

namespace mirel::notch {

struct ListenPeers {
    // The limits' timers.
    Scheduler* scheduler = nullptr;
    const mirel::Clock* clock = nullptr;
    // The microphone.
    AudioInputFactory audioInput;
    // One segment (16 kHz samples) to text, by the engine the voice object
    // chooses.
    std::function<void(std::vector<float>, std::function<void(tl::expected<std::string, VoiceError>)>)> transcribe;
    // Each segment's trimmed text; `send` when it ends a voice chat's turn.
    std::function<void(const std::string& text, bool send)> heard;
};

class VoiceListener {
public:
    using Done = std::function<void(tl::expected<void, VoiceError>)>;

    VoiceListener(VoiceSession& session, ListenPeers peers, MainThreadWork::Post post);
    ~VoiceListener();
    VoiceListener(const VoiceListener&) = delete;
    VoiceListener& operator=(const VoiceListener&) = delete;

    // Opens the microphone for session `token` (on a worker when it waits on
    // a sound server, at once otherwise) and reports on the main thread; a
    // session stopped meanwhile gets success with nothing captured, and the
    // caller sees its stale token.
    void capture(std::uint64_t token, Done done);
    void stopCapture();
    // Listens for session `token` with `detector` until a segment ends the
    // turn, the session ends or a limit is reached; `done` says how. Without
    // a detector it returns at once.
    void listen(std::uint64_t token, std::shared_ptr<const VoiceActivityDetector> detector, Done done);
    // A dictation ends after the segment it is in: capture stops and the
    // loop transcribes what it has.
    void finishAfterSegment();
    bool finishing() const { return finishing_; }
    // Stops capture and forgets a finish asked for (the session's stop).
    void reset();

    VoiceSamples& samples() { return *samples_; }
    bool capturing() const { return input_ != nullptr; }

private:
    struct Pass;
    // A stretch of listening starts: its limits run from here.
    void listenFromNow(std::shared_ptr<Pass> pass);
    void wait(std::shared_ptr<Pass> pass);
    void wake(std::shared_ptr<Pass> pass);
    // The limits' timers for the stretch of listening that runs now.
    void armNoAudio(const std::shared_ptr<Pass>& listening, mirel::Clock::Steady::time_point from);
    void armNoSpeech(const std::shared_ptr<Pass>& listening);
    // Takes what the capture buffered and runs it through the detector.
    void hear(std::shared_ptr<Pass> pass);
    void finishSegment(std::shared_ptr<Pass> pass);
    void handOver(std::shared_ptr<Pass> pass);
    // `audio` to text for the pass: `heard` gets the trimmed transcript while
    // the pass is still current; a failed transcription or a pass ended
    // meanwhile ends the pass instead.
    void transcribeForPass(
        std::shared_ptr<Pass> pass, std::vector<float> audio, std::function<void(std::string)> heard);
    void newPass(std::shared_ptr<Pass> pass);
    void useCapture(std::uint64_t token, std::shared_ptr<AudioInput> input, tl::expected<void, VoiceError> opened,
        const Done& done);
    bool current(const Pass& pass) const;
    mirel::Clock::Steady::time_point now() const { return peers_.clock->now(); }
    VoiceState& shown() { return session_.state(); }

    VoiceSession& session_;
    ListenPeers peers_;
    bool finishing_ = false;
    std::shared_ptr<AudioInput> input_;
    // Shared with the capture thread, which may outlive this object by a
    // moment while an input opened on a worker is let go.
    std::shared_ptr<VoiceSamples> samples_ = std::make_shared<VoiceSamples>();
    // The pass that sleeps until samples are ready, if one does.
    std::shared_ptr<Pass> waiting_;
    // Declared last: its workers end before what they report to.
    MainThreadWork work_;
};

} // namespace mirel::notch
