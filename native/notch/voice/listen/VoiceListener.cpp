// The listen loop. Each pass feeds 4,096-sample chunks to the voice
// activity detector, keeps one second of audio before speech, cuts a
// segment after a second of silence (or at 30 s of speech), and hands each
// segment's text on. Between chunks it sleeps until the capture thread has
// buffered the next one. Every step after a wait compares its session token
// with the session's generation: a stop or a new session makes the old
// loop do nothing more.

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/listen/VoiceListener.h"
#include "native/notch/voice/listen/CaptureConverter.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 4096;
constexpr double kSpeechThreshold = 0.5;
constexpr std::size_t kPreRoll = 16'000;
constexpr std::size_t kSilenceEnd = 16'000;
constexpr std::size_t kSegmentCap = 480'000;
constexpr std::size_t kFinalMinimum = 1'600;
constexpr float kFinalEnergy = 0.000025f;
constexpr auto kNoAudio = 10s;
constexpr auto kNoSpeech = 60s;
// The limits are "more than": their timers fire just after.
constexpr auto kPastLimit = 1ms;

float meanSquare(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return static_cast<float>(sum / static_cast<double>(samples.size()));
}

std::string trimmed(const std::string& text)
{
    return std::string(mirel::trimUnicodeWhiteSpace(text));
}

} // namespace

struct VoiceListener::Pass {
    std::uint64_t token = 0;
    Done done;
    std::shared_ptr<const VoiceActivityDetector> detector;
    // Moves on as each stretch of listening starts, so that the limits'
    // timers of an earlier stretch come to nothing.
    std::uint64_t stretch = 0;
    // The capture's count of samples at the last look.
    std::uint64_t heardCount = 0;
    std::vector<float> pending;
    std::vector<float> window;
    VoiceActivityDetector::StreamState stream;
    mirel::Clock::Steady::time_point start;
    mirel::Clock::Steady::time_point lastAudio;
    bool inSpeech = false;
    std::size_t silence = 0;

    void end(tl::expected<void, VoiceError> result)
    {
        auto finished = std::move(done);
        done = nullptr;
        if (finished)
            finished(std::move(result));
    }
};

namespace {

// Reads the input's format and starts it into `samples` through a
// converter to 16 kHz mono. Runs where the input may wait.
[[nodiscard]] tl::expected<void, VoiceError> openInput(
    AudioInput& input, const std::shared_ptr<VoiceSamples>& samples, std::stop_token stop)
{
    auto format = input.format(stop);
    if (!format)
        return tl::make_unexpected(format.error());
    if (!(format->sampleRate > 0) || format->channels == 0)
        return tl::make_unexpected(VoiceError::voice(2, sentences::kNoMicrophone));
    // Nothing of an earlier pass may reach this one.
    (void)samples->take();
    auto converter = std::make_shared<CaptureConverter>(format->sampleRate, format->channels);
    return input.start(*format, [converter, samples](std::span<const float> interleaved, std::size_t frames) {
        auto converted = converter->convert(interleaved, frames);
        if (!converted.empty())
            samples->append(converted);
    }, stop);
}

} // namespace

VoiceListener::VoiceListener(VoiceSession& session, ListenPeers peers, MainThreadWork::Post post)
    : session_(session)
    , peers_(std::move(peers))
    , work_(std::move(post))
{
}

VoiceListener::~VoiceListener()
{
    samples_->cancelWait();
    stopCapture();
}

bool VoiceListener::current(const Pass& pass) const
{
    return pass.token == session_.generation();
}

void VoiceListener::capture(std::uint64_t token, Done done)
{
    std::shared_ptr<AudioInput> input = peers_.audioInput();
    if (!input) {
        done(tl::make_unexpected(VoiceError::voice(2, sentences::kNoMicrophone)));
        return;
    }
    if (!input->waitsOnServer()) {
        useCapture(token, input, openInput(*input, samples_, {}), done);
        return;
    }
    // A sound server that accepted the connection and went quiet would
    // hold the widget for as long as it is waited for.
    work_.run([this, token, input, samples = samples_, done = std::move(done)](std::stop_token stop) mutable {
        auto opened = openInput(*input, samples, stop);
        if (stop.stop_requested())
            input->stop();
        return std::function<void()>([this, token, input, opened = std::move(opened), done = std::move(done)] {
            useCapture(token, input, opened, done);
        });
    });
}

void VoiceListener::useCapture(std::uint64_t token, std::shared_ptr<AudioInput> input,
    tl::expected<void, VoiceError> opened, const Done& done)
{
    if (token != session_.generation()) {
        input->stop();
        done({});
        return;
    }
    if (!opened) {
        done(tl::make_unexpected(opened.error()));
        return;
    }
    if (input_)
        input_->stop();
    input_ = std::move(input);
    shown().processing = false;
    shown().recording = true;
    shown().status = sentences::kTalkToMirel;
    shown().changed.notify();
    session_.snapshot();
    done({});
}

void VoiceListener::stopCapture()
{
    if (input_) {
        input_->stop();
        input_.reset();
    }
    shown().recording = false;
}

void VoiceListener::reset()
{
    stopCapture();
    finishing_ = false;
    // A pass asleep would wait for samples that no longer come; it ends as
    // a stopped one does, on the main thread's next turn.
    if (auto pass = std::exchange(waiting_, nullptr)) {
        samples_->cancelWait();
        work_.poster()([pass] { pass->end({}); });
    }
}

void VoiceListener::finishAfterSegment()
{
    finishing_ = true;
    stopCapture();
    if (waiting_)
        work_.poster()([this, pass = waiting_] { wake(pass); });
}

void VoiceListener::listen(std::uint64_t token, std::shared_ptr<const VoiceActivityDetector> detector, Done done)
{
    if (!detector) {
        done({});
        return;
    }
    capture(token, [this, token, detector = std::move(detector), done = std::move(done)](
                       tl::expected<void, VoiceError> captured) mutable {
        if (token != session_.generation()) {
            done({});
            return;
        }
        if (!captured) {
            done(tl::make_unexpected(captured.error()));
            return;
        }
        auto pass = std::make_shared<Pass>();
        pass->token = token;
        pass->done = std::move(done);
        pass->detector = std::move(detector);
        pass->start = now();
        pass->lastAudio = pass->start;
        listenFromNow(std::move(pass));
    });
}

void VoiceListener::listenFromNow(std::shared_ptr<Pass> pass)
{
    pass->heardCount = samples_->appended();
    armNoAudio(pass, pass->lastAudio);
    armNoSpeech(pass);
    wait(std::move(pass));
}

void VoiceListener::wait(std::shared_ptr<Pass> pass)
{
    if (!current(*pass) || !(shown().recording || finishing_)) {
        pass->end({});
        return;
    }
    if (waiting_ && waiting_ != pass)
        std::exchange(waiting_, nullptr)->end({}); // an older loop, superseded
    waiting_ = pass;
    auto post = work_.poster();
    if (finishing_) {
        post([this, pass] { wake(pass); });
        return;
    }
    // Woken when the next whole chunk is there; what is left of the last
    // one already counts towards it.
    std::size_t missing = kChunk - std::min(pass->pending.size(), kChunk - 1);
    std::weak_ptr<Pass> asleep = pass;
    samples_->whenHolding(missing, [this, post, asleep] {
        post([this, asleep] {
            if (auto woken = asleep.lock())
                wake(woken);
        });
    });
}

void VoiceListener::wake(std::shared_ptr<Pass> pass)
{
    if (waiting_ != pass)
        return; // woken twice, or ended meanwhile
    waiting_.reset();
    samples_->cancelWait();
    // A stop while the loop slept ends it.
    if (!current(*pass)) {
        pass->end({});
        return;
    }
    hear(std::move(pass));
}

namespace {

std::chrono::milliseconds until(mirel::Clock::Steady::time_point due, mirel::Clock::Steady::time_point now)
{
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

} // namespace

void VoiceListener::armNoAudio(const std::shared_ptr<Pass>& listening, mirel::Clock::Steady::time_point from)
{
    std::weak_ptr<Pass> watched = listening;
    auto due = until(from + kNoAudio + kPastLimit, now());
    peers_.scheduler->after(due, work_.guard([this, watched, stretch = listening->stretch] {
        auto pass = watched.lock();
        if (!pass || pass->stretch != stretch || waiting_ != pass)
            return; // ended, listening afresh, or transcribing
        // Samples that came and wait for the rest of their chunk are
        // audio all the same.
        if (auto count = samples_->appended(); count != pass->heardCount) {
            pass->heardCount = count;
            pass->lastAudio = now();
        }
        if (now() - pass->lastAudio <= kNoAudio) {
            armNoAudio(pass, pass->lastAudio);
            return;
        }
        waiting_.reset();
        samples_->cancelWait();
        pass->end(tl::make_unexpected(VoiceError::voice(3, sentences::kMicrophoneStopped)));
    }));
}

void VoiceListener::armNoSpeech(const std::shared_ptr<Pass>& listening)
{
    std::weak_ptr<Pass> watched = listening;
    auto due = until(listening->start + kNoSpeech + kPastLimit, now());
    peers_.scheduler->after(due, work_.guard([this, watched, stretch = listening->stretch] {
        auto pass = watched.lock();
        if (!pass || pass->stretch != stretch || waiting_ != pass || pass->inSpeech)
            return;
        waiting_.reset();
        samples_->cancelWait();
        session_.stop();
        shown().status = sentences::kNoSpeechDetected;
        shown().changed.notify();
        session_.snapshot();
        pass->end({});
    }));
}

void VoiceListener::hear(std::shared_ptr<Pass> pass)
{
    // Read before the take: what comes between the two counts as new.
    pass->heardCount = samples_->appended();
    auto taken = samples_->take();
    if (!taken.empty())
        pass->lastAudio = now();
    pass->pending.insert(pass->pending.end(), taken.begin(), taken.end());

    if (finishing_) {
        finishSegment(std::move(pass));
        return;
    }

    std::size_t used = 0;
    auto consume = [&] {
        pass->pending.erase(pass->pending.begin(), pass->pending.begin() + static_cast<std::ptrdiff_t>(used));
    };
    while (pass->pending.size() - used >= kChunk) {
        std::span<const float> chunk(pass->pending.data() + used, kChunk);
        used += kChunk;
        double probability = pass->detector->speechProbability(chunk, pass->stream);
        auto& window = pass->window;
        window.insert(window.end(), chunk.begin(), chunk.end());
        bool complete = false;
        if (probability > kSpeechThreshold) {
            pass->silence = 0;
            pass->inSpeech = true;
            complete = window.size() >= kSegmentCap;
        } else {
            pass->silence += kChunk;
            if (pass->inSpeech)
                complete = pass->silence >= kSilenceEnd || window.size() >= kSegmentCap;
            else if (window.size() > kPreRoll)
                window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(kPreRoll));
        }
        if (!current(*pass)) {
            pass->end({});
            return;
        }
        if (finishing_)
            break; // what is left waits for the finishing wake
        if (complete) {
            consume();
            handOver(std::move(pass));
            return;
        }
    }
    consume();
    wait(std::move(pass));
}

void VoiceListener::finishSegment(std::shared_ptr<Pass> pass)
{
    std::vector<float> audio = std::move(pass->window);
    audio.insert(audio.end(), pass->pending.begin(), pass->pending.end());
    pass->pending.clear();
    if (audio.size() < kFinalMinimum || !(pass->inSpeech || meanSquare(audio) > kFinalEnergy)) {
        session_.stop();
        pass->end({});
        return;
    }
    transcribeForPass(pass, std::move(audio), [this, pass](std::string spoken) {
        if (!spoken.empty())
            peers_.heard(spoken, false);
        session_.stop();
        pass->end({});
    });
}

void VoiceListener::handOver(std::shared_ptr<Pass> pass)
{
    stopCapture();
    shown().processing = true;
    shown().status = sentences::kTranscribing;
    shown().changed.notify();
    session_.snapshot();
    std::vector<float> segment = std::move(pass->window);
    pass->window.clear();
    transcribeForPass(pass, std::move(segment), [this, pass](std::string spoken) {
        shown().processing = false;
        if (!spoken.empty()) {
            peers_.heard(spoken, shown().conversation);
            // The handler may have ended the session itself.
            if (!current(*pass)) {
                pass->end({});
                return;
            }
        }
        if (finishing_) {
            finishing_ = false;
            session_.stop();
            pass->end({});
            return;
        }
        if (spoken.empty() || !shown().conversation) {
            newPass(pass);
            return;
        }
        shown().status = sentences::kThinking;
        shown().changed.notify();
        session_.snapshot();
        pass->end({});
    });
}

void VoiceListener::transcribeForPass(
    std::shared_ptr<Pass> pass, std::vector<float> audio, std::function<void(std::string)> heard)
{
    peers_.transcribe(std::move(audio), [this, pass, heard = std::move(heard)](tl::expected<std::string, VoiceError> text) {
        if (!text) {
            pass->end(tl::make_unexpected(text.error()));
            return;
        }
        if (!current(*pass)) {
            pass->end({});
            return;
        }
        heard(trimmed(*text));
    });
}

void VoiceListener::newPass(std::shared_ptr<Pass> pass)
{
    ++pass->stretch;
    pass->window.clear();
    pass->pending.clear();
    pass->start = now();
    // The last-audio time starts over too: a transcription may take longer
    // than the no-audio limit, and its time is not the microphone's silence.
    pass->lastAudio = pass->start;
    pass->stream = {};
    capture(pass->token, [this, pass](tl::expected<void, VoiceError> captured) {
        if (!current(*pass)) {
            pass->end({});
            return;
        }
        if (!captured) {
            pass->end(tl::make_unexpected(captured.error()));
            return;
        }
        pass->inSpeech = false;
        pass->silence = 0;
        listenFromNow(pass);
    });
}

} // namespace mirel::notch
