// Speaking a reply. The task lives on the main thread between its waits
// (the playback executor, a synthesizer on a worker, a remote request);
// after each wait it checks that its generation is still current and that
// it was not cancelled, so a stop or a new session makes it end without
// touching the state. Chunks are synthesised one after another while the
// executor plays the earlier ones; the last wait is for the executor to say
// that everything queued was heard (or thrown away by a stop).

#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/speech/SpeechAudio.h"
#include "native/notch/voice/speech/SpokenText.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {

struct Voice::SpeechTask {
    std::uint64_t token = 0;
    bool resume = false;
    bool cancelled = false;
    SpeechDone done;
    std::string voice;
    std::vector<std::string> chunks;
    std::size_t next = 0;

    void end(SpeechEnd how)
    {
        if (auto callback = std::exchange(done, nullptr))
            callback(how, token);
    }
};

bool Voice::speechLive(const SpeechTask& task) const
{
    return !task.cancelled && task.token == generation_;
}

void Voice::cancelSpeech()
{
    if (auto task = std::exchange(speech_, nullptr))
        task->cancelled = true;
    playback_->stop();
}

void Voice::speak(const std::string& text, bool resume, SpeechDone done)
{
    auto task = std::make_shared<SpeechTask>();
    task->token = generation_;
    task->resume = resume;
    task->done = std::move(done);
    std::string model = speechModel();
    if (model != kOmniModelId && !(model == "kokoro" ? kokoro_ != nullptr : tts_ != nullptr)) {
        task->end(SpeechEnd::NotStarted);
        return;
    }
    if (speech_)
        speech_->cancelled = true; // one speaking task per voice object
    speech_ = task;
    state_.speaking = true;
    state_.status = sentences::kSpeaking;
    state_.changed.notify();
    snapshot();

    std::weak_ptr<bool> alive = alive_;
    auto post = system_.peers().post;
    playback_->prepare([this, alive, post, task, text](tl::expected<void, std::string> prepared) {
        post([this, alive, task, text, prepared = std::move(prepared)] {
            if (auto living = alive.lock(); !living || !*living)
                return;
            if (!prepared) {
                failSpeech(task, VoiceError::system(prepared.error()));
                return;
            }
            speakChunks(task, text);
        });
    });
}

void Voice::speakChunks(std::shared_ptr<SpeechTask> task, std::string text)
{
    if (!speechLive(*task)) {
        failSpeech(task, VoiceError::cancellation());
        return;
    }
    std::string cleaned = spokenText(text);
    bool kokoro = speechModel() == "kokoro";
    task->voice = kokoro ? kokoroVoiceFor(cleaned, voice(), configuration().speechLanguage) : voice();
    task->chunks = kokoro ? kokoroChunks(cleaned) : wordChunks(cleaned);
    speakNext(std::move(task));
}

void Voice::speakSamples(const std::shared_ptr<SpeechTask>& task, tl::expected<std::vector<float>, VoiceError> samples)
{
    if (!speechLive(*task)) {
        failSpeech(task, VoiceError::cancellation());
        return;
    }
    if (!samples) {
        failSpeech(task, samples.error());
        return;
    }
    playback_->enqueue(std::move(*samples));
    speakNext(task);
}

void Voice::speakNext(std::shared_ptr<SpeechTask> task)
{
    if (!speechLive(*task)) {
        failSpeech(task, VoiceError::cancellation());
        return;
    }
    if (task->next == task->chunks.size()) {
        drainSpeech(std::move(task));
        return;
    }
    const std::string& chunk = task->chunks[task->next++];
    std::string model = speechModel();
    std::weak_ptr<bool> alive = alive_;
    auto post = system_.peers().post;

    if (model == kOmniModelId) {
        nlohmann::json values{{"model", model}, {"text", chunk}, {"voice", voice()}};
        audioRequest("speech", std::move(values), [this, task](tl::expected<nlohmann::json, VoiceError> answer) {
            if (!answer) {
                failSpeech(task, answer.error());
                return;
            }
            if (!speechLive(*task)) {
                failSpeech(task, VoiceError::cancellation());
                return;
            }
            auto audio = answer->find("audio");
            if (audio == answer->end() || !audio->is_string()) {
                failSpeech(task, VoiceError::voice(5, sentences::kInvalidSpeechAudio));
                return;
            }
            speakSamples(task, omniSpeechSamples(audio->get_ref<const std::string&>()));
        });
        return;
    }

    if (model == "kokoro" && kokoro_) {
        background([this, task, engine = kokoro_, chunk](std::stop_token) {
            auto made = engine->synthesize(chunk, task->voice);
            tl::expected<std::vector<float>, VoiceError> samples = made
                ? SpeechWAV::samples(*made)
                : tl::expected<std::vector<float>, VoiceError>(tl::make_unexpected(VoiceError::system(made.error())));
            return std::function<void()>([this, task, samples = std::move(samples)]() mutable {
                // A synthesis failure of a stopped task is dropped too.
                if (!samples && speechLive(*task)) {
                    failSpeech(task, samples.error());
                    return;
                }
                speakSamples(task, std::move(samples));
            });
        });
        return;
    }

    if (tts_) {
        background([this, alive, post, task, engine = tts_, chunk](std::stop_token) {
            auto streamed = engine->synthesize(chunk, task->voice, [&](std::span<const float> frame) {
                post([this, alive, task, samples = std::vector<float>(frame.begin(), frame.end())]() mutable {
                    if (auto living = alive.lock(); !living || !*living)
                        return;
                    if (speechLive(*task))
                        playback_->enqueue(std::move(samples));
                });
            });
            return std::function<void()>([this, task, streamed] {
                if (!speechLive(*task)) {
                    failSpeech(task, VoiceError::cancellation());
                    return;
                }
                if (!streamed) {
                    failSpeech(task, VoiceError::system(streamed.error()));
                    return;
                }
                speakNext(task);
            });
        });
        return;
    }

    // No usable engine any more: this chunk is skipped.
    speakNext(std::move(task));
}

void Voice::drainSpeech(std::shared_ptr<SpeechTask> task)
{
    if (!speechLive(*task)) {
        failSpeech(task, VoiceError::cancellation());
        return;
    }
    if (playback_->drained()) {
        finishSpeech(task);
        return;
    }
    // Checked again on the main thread: a stop or a newer task may have
    // come between the executor's call and this one.
    std::weak_ptr<bool> alive = alive_;
    auto post = system_.peers().post;
    playback_->whenDrained([this, alive, post, task = std::move(task)] {
        post([this, alive, task] {
            if (auto living = alive.lock(); living && *living)
                drainSpeech(task);
        });
    });
}

void Voice::finishSpeech(const std::shared_ptr<SpeechTask>& task)
{
    playback_->stop();
    if (speech_ == task)
        speech_.reset();
    if (task->token != generation_) {
        task->end(SpeechEnd::Dropped);
        return;
    }
    state_.speaking = false;
    if (task->resume && state_.conversation) {
        state_.changed.notify();
        task->end(SpeechEnd::ListenAgain);
        return;
    }
    state_.status.clear();
    state_.changed.notify();
    snapshot();
    task->end(SpeechEnd::Finished);
}

void Voice::failSpeech(const std::shared_ptr<SpeechTask>& task, const VoiceError& failure)
{
    if (failure.cancelled || !speechLive(*task)) {
        // Superseded without a stop (a new session): what it queued must
        // not play on, unless a newer speaking task owns the queue now.
        if (speech_ == task) {
            speech_.reset();
            playback_->stop();
        }
        task->end(SpeechEnd::Dropped);
        return;
    }
    stop();
    state_.setError(failure.description);
    snapshot();
    task->end(SpeechEnd::Failed);
}

} // namespace mirel::notch
