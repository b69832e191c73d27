// The ear of a voice object: capture from the input into `samples`, and
// the listen loop. The loop polls every 100 ms on the main thread, feeds
// 4,096-sample chunks to the voice activity detector, keeps one second of
// audio before speech, cuts a segment after a second of silence (or at
// 30 s of speech), and hands each segment's text to the transcript
// handler. Every step after a wait compares its session token with
// `generation`: a stop or a new session makes the old loop do nothing more.

#include <chrono>

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/listen/CaptureConverter.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

namespace {

using namespace std::chrono_literals;

// The loop is a chain of callbacks that share one ListenPass through a shared_ptr: listen opens
// the capture, nextPoll schedules poll, and poll either schedules the next poll, hands a finished
// segment to handOver, or ends through finishSegment once finishAfterSegment is set. The pass
// carries the unanalysed samples, the segment being built, the detector's noise floor and the
// single completion callback. Capture is opened inline, or on a background thread when the input
// waits on a server, and useCapture applies the result. After a dictated segment, newPass clears
// the pass and reopens capture under the same token.
constexpr auto kPollInterval = 100ms;
// At 16 kHz mono a chunk is 256 ms, and silence is counted in whole chunks, so four quiet chunks
// (16,384 samples) pass kSilenceEnd.
constexpr std::size_t kChunk = 4096;
constexpr double kSpeechThreshold = 0.5;
constexpr std::size_t kPreRoll = 16'000;
constexpr std::size_t kSilenceEnd = 16'000;
// Thirty seconds at 16 kHz; the window grows 4,096 at a time, so the cap is first met at 118
// chunks, 483,328 samples.
constexpr std::size_t kSegmentCap = 480'000;
// A final segment under 100 ms is dropped; the energy limit is a mean square, an RMS of 0.005.
constexpr std::size_t kFinalMinimum = 1'600;
constexpr float kFinalEnergy = 0.000025f;
constexpr auto kNoAudio = 10s;
constexpr auto kNoSpeech = 60s;

// Accumulates in double so long segments do not lose precision; an empty buffer counts as silent.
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

struct Voice::ListenPass {
    std::uint64_t token = 0;
    Done<void> done;
    std::vector<float> pending;
    std::vector<float> window;
    VoiceActivityDetector::StreamState stream;
    mirel::Clock::Steady::time_point start;
    mirel::Clock::Steady::time_point lastAudio;
    bool inSpeech = false;
    std::size_t silence = 0;

    // The callback is moved out and cleared before it runs, so a second end, even one made from
    // inside the callback, does nothing.
    void end(tl::expected<void, VoiceError> result)
    {
        auto finished = std::move(done);
        done = nullptr;
        if (finished)
            finished(std::move(result));
    }
};

mirel::Clock::Steady::time_point Voice::now() const
{
    return system_.peers().clock->now();
}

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
    // Each delivery is converted to 16 kHz mono and appended; an empty conversion adds nothing.
    return input.start(*format, [converter, samples](std::span<const float> interleaved, std::size_t frames) {
        auto converted = converter->convert(interleaved, frames);
        if (!converted.empty())
            samples->append(converted);
    }, stop);
}

} // namespace

void Voice::capture(std::uint64_t token, Done<void> done)
{
    std::shared_ptr<AudioInput> input = system_.peers().audioInput();
    if (!input) {
        done(tl::make_unexpected(VoiceError::voice(2, sentences::kNoMicrophone)));
        return;
    }
    // An input that does not wait on a server is opened inline, and done runs before capture
    // returns.
    if (!input->waitsOnServer()) {
        useCapture(token, input, openInput(*input, samples_, {}), done);
        return;
    }
    // A sound server that accepted the connection and went quiet would
    // hold the widget for as long as it is waited for.
    background([this, token, input, samples = samples_, done = std::move(done)](std::stop_token stop) mutable {
        auto opened = openInput(*input, samples, stop);
        // A start that completed after a stop was requested is stopped again, so no stray input
        // keeps filling the buffer.
        if (stop.stop_requested())
            input->stop();
        return std::function<void()>([this, token, input, opened = std::move(opened), done = std::move(done)] {
            useCapture(token, input, opened, done);
        });
    });
}

void Voice::useCapture(std::uint64_t token, std::shared_ptr<AudioInput> input, tl::expected<void, VoiceError> opened,
    const Done<void>& done)
{
    // A stale session stops the new input and reports success; the caller's own token check then
    // ends quietly.
    if (token != generation_) {
        input->stop();
        done({});
        return;
    }
    if (!opened) {
        done(tl::make_unexpected(opened.error()));
        return;
    }
    // Any earlier input is stopped first, so only one capture feeds samples_.
    if (engine_)
        engine_->stop();
    engine_ = std::move(input);
    state_.processing = false;
    state_.recording = true;
    state_.status = sentences::kTalkToMirel;
    state_.changed.notify();
    snapshot();
    done({});
}

void Voice::stopCapture()
{
    if (engine_) {
        engine_->stop();
        engine_.reset();
    }
    state_.recording = false;
}

void Voice::listen(std::uint64_t token, Done<void> done)
{
    if (!vad_) {
        done({});
        return;
    }
    capture(token, [this, token, done = std::move(done)](tl::expected<void, VoiceError> captured) mutable {
        if (token != generation_) {
            done({});
            return;
        }
        if (!captured) {
            done(tl::make_unexpected(captured.error()));
            return;
        }
        auto pass = std::make_shared<ListenPass>();
        pass->token = token;
        pass->done = std::move(done);
        pass->start = now();
        pass->lastAudio = pass->start;
        nextPoll(std::move(pass));
    });
}

void Voice::nextPoll(std::shared_ptr<ListenPass> pass)
{
    // The loop ends once the session changed or there is neither recording nor a pending finish.
    if (pass->token != generation_ || !(state_.recording || finishAfterSegment)) {
        pass->end({});
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    system_.peers().scheduler->after(kPollInterval, [this, alive, pass = std::move(pass)]() mutable {
        // The timer can outlive the voice; the weak flag makes such a late callback return without
        // touching it.
        if (auto living = alive.lock(); !living || !*living)
            return;
        // A stop while the loop slept ends it, as a cancelled sleep would.
        if (pass->token != generation_) {
            pass->end({});
            return;
        }
        poll(std::move(pass));
    });
}

void Voice::poll(std::shared_ptr<ListenPass> pass)
{
    auto taken = samples_->take();
    bool found = !taken.empty();
    pass->pending.insert(pass->pending.end(), taken.begin(), taken.end());

    // A finish skips the limits and transcribes whatever is held, taken samples included.
    if (finishAfterSegment) {
        finishSegment(std::move(pass));
        return;
    }

    auto current = now();
    if (found)
        pass->lastAudio = current;
    if (current - pass->lastAudio > kNoAudio) {
        pass->end(tl::make_unexpected(VoiceError::voice(3, sentences::kMicrophoneStopped)));
        return;
    }
    // The no-speech limit applies only before the first speech chunk of a pass; stop() runs before
    // the status is set, so kNoSpeechDetected is what stays shown.
    if (!pass->inSpeech && current - pass->start > kNoSpeech) {
        stop();
        state_.status = sentences::kNoSpeechDetected;
        state_.changed.notify();
        snapshot();
        pass->end({});
        return;
    }

    std::size_t used = 0;
    auto consume = [&] {
        pass->pending.erase(pass->pending.begin(), pass->pending.begin() + static_cast<std::ptrdiff_t>(used));
    };
    // Only whole chunks are analysed; with 10,000 samples pending, two chunks run and 1,808 wait
    // for the next poll.
    while (pass->pending.size() - used >= kChunk) {
        std::span<const float> chunk(pass->pending.data() + used, kChunk);
        used += kChunk;
        double probability = vad_->speechProbability(chunk, pass->stream);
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
        if (pass->token != generation_) {
            pass->end({});
            return;
        }
        if (finishAfterSegment)
            break; // what is left waits for the finishing poll
        // Samples analysed so far are erased first, so pending keeps only what the detector has
        // not seen.
        if (complete) {
            consume();
            handOver(std::move(pass));
            return;
        }
    }
    consume();
    nextPoll(std::move(pass));
}

void Voice::finishSegment(std::shared_ptr<ListenPass> pass)
{
    std::vector<float> audio = std::move(pass->window);
    audio.insert(audio.end(), pass->pending.begin(), pass->pending.end());
    pass->pending.clear();
    // A final segment is transcribed only if it lasts at least 100 ms and either held speech or is
    // loud enough on average.
    if (audio.size() < kFinalMinimum || !(pass->inSpeech || meanSquare(audio) > kFinalEnergy)) {
        stop();
        pass->end({});
        return;
    }
    transcribeForPass(pass, std::move(audio), [this, pass](std::string spoken) {
        if (!spoken.empty() && transcript_)
            transcript_(spoken, false);
        stop();
        pass->end({});
    });
}

void Voice::handOver(std::shared_ptr<ListenPass> pass)
{
    // Capture stops for the transcription, so the microphone is not recorded meanwhile and the
    // status shows transcribing.
    stopCapture();
    state_.processing = true;
    state_.status = sentences::kTranscribing;
    state_.changed.notify();
    snapshot();
    std::vector<float> segment = std::move(pass->window);
    // A moved-from vector is left valid but unspecified; clearing it gives the next window a known
    // empty start.
    pass->window.clear();
    transcribeForPass(pass, std::move(segment), [this, pass](std::string spoken) {
        state_.processing = false;
        if (!spoken.empty() && transcript_) {
            transcript_(spoken, state_.conversation);
            // The handler may have ended the session itself.
            if (pass->token != generation_) {
                pass->end({});
                return;
            }
        }
        // A finish requested during the transcription ends the session once the text is delivered.
        if (finishAfterSegment) {
            finishAfterSegment = false;
            stop();
            pass->end({});
            return;
        }
        // Empty text or dictation mode listens again; text in a conversation ends the pass showing
        // kThinking.
        if (spoken.empty() || !state_.conversation) {
            newPass(pass);
            return;
        }
        state_.status = sentences::kThinking;
        state_.changed.notify();
        snapshot();
        pass->end({});
    });
}

void Voice::transcribeForPass(
    std::shared_ptr<ListenPass> pass, std::vector<float> audio, std::function<void(std::string)> heard)
{
    transcribe(std::move(audio), [this, pass, heard = std::move(heard)](tl::expected<std::string, VoiceError> text) {
        // An error ends the pass with that error even for a stale session; only success is checked
        // against the token.
        if (!text) {
            pass->end(tl::make_unexpected(text.error()));
            return;
        }
        if (pass->token != generation_) {
            pass->end({});
            return;
        }
        heard(trimmed(*text));
    });
}

void Voice::newPass(std::shared_ptr<ListenPass> pass)
{
    pass->window.clear();
    pass->pending.clear();
    pass->start = now();
    // The last-audio time starts over too: a transcription may take longer
    // than the no-audio limit, and its time is not the microphone's silence.
    pass->lastAudio = pass->start;
    // The detector's noise floor goes back to its default of 0.003 RMS for the new stretch.
    pass->stream = {};
    capture(pass->token, [this, pass](tl::expected<void, VoiceError> captured) {
        if (pass->token != generation_) {
            pass->end({});
            return;
        }
        if (!captured) {
            pass->end(tl::make_unexpected(captured.error()));
            return;
        }
        // Speech and silence state are reset only once capture is open again, and only for the
        // current session.
        pass->inSpeech = false;
        pass->silence = 0;
        nextPoll(pass);
    });
}

} // namespace mirel::notch
