// Speaking a reply. The task lives on the main thread between its waits
// (the playback executor, a synthesizer on a worker, a remote request);
// after each wait it checks that its generation is still current and that
// it was not cancelled, so a stop or a new session makes it end without
// touching the state. Chunks are synthesised one after another while the
// executor plays the earlier ones; the last wait is for the executor to say
// that everything queued was heard (or thrown away by a stop).

#include "native/notch/Sentences.h"
#include "native/notch/voice/speech/VoiceSpeaker.h"

#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/speech/SpeechAudio.h"
#include "native/notch/voice/speech/SpokenText.h"
#include "native/notch/voice/speech/VoicePlayback.h"

namespace mirel::notch {

struct VoiceSpeaker::Task {
    std::uint64_t token = 0;
    bool resume = false;
    bool cancelled = false;
    Done done;
    SpeechChoice choice;
    // The voice each chunk is spoken in (Kokoro's by the text's language).
    std::string voice;
    std::vector<std::string> chunks;
    std::size_t next = 0;

    void end(End how)
    {
        if (auto callback = std::exchange(done, nullptr))
            callback(how, token);
    }
};

VoiceSpeaker::VoiceSpeaker(VoiceSession& session, const SpeechEngines& engines, RemoteAudio& remote,
    std::shared_ptr<AudioOutput> output, MainThreadWork::Post post)
    : session_(session)
    , engines_(engines)
    , remote_(remote)
    , playback_(std::make_shared<VoicePlayback>(std::move(output)))
    , work_(std::move(post))
{
}

VoiceSpeaker::~VoiceSpeaker() = default;

bool VoiceSpeaker::live(const Task& task) const
{
    return !task.cancelled && task.token == session_.generation();
}

void VoiceSpeaker::cancel()
{
    if (auto task = std::exchange(speaking_, nullptr))
        task->cancelled = true;
    playback_->stop();
}

void VoiceSpeaker::speak(const std::string& text, SpeechChoice choice, bool resume, Done done)
{
    auto task = std::make_shared<Task>();
    task->token = session_.generation();
    task->resume = resume;
    task->done = std::move(done);
    task->choice = std::move(choice);
    const std::string& model = task->choice.model;
    if (model != kOmniModelId && !(model == "kokoro" ? engines_.kokoro() != nullptr : engines_.pocket() != nullptr)) {
        task->end(End::NotStarted);
        return;
    }
    if (speaking_)
        speaking_->cancelled = true; // one speaking task per voice object
    speaking_ = task;
    shown().speaking = true;
    shown().status = sentences::kSpeaking;
    shown().changed.notify();
    session_.snapshot();

    playback_->prepare([this, post = work_.poster(), task, text](tl::expected<void, std::string> prepared) {
        post([this, task, text, prepared = std::move(prepared)] {
            if (!prepared) {
                fail(task, VoiceError::system(prepared.error()));
                return;
            }
            speakChunks(task, text);
        });
    });
}

void VoiceSpeaker::speakChunks(std::shared_ptr<Task> task, std::string text)
{
    if (!live(*task)) {
        fail(task, VoiceError::cancellation());
        return;
    }
    std::string cleaned = spokenText(text);
    bool kokoro = task->choice.model == "kokoro";
    task->voice = kokoro ? kokoroVoiceFor(cleaned, task->choice.voice, task->choice.language) : task->choice.voice;
    task->chunks = kokoro ? kokoroChunks(cleaned) : wordChunks(cleaned);
    speakNext(std::move(task));
}

void VoiceSpeaker::speakSamples(const std::shared_ptr<Task>& task, tl::expected<std::vector<float>, VoiceError> samples)
{
    if (!live(*task)) {
        fail(task, VoiceError::cancellation());
        return;
    }
    if (!samples) {
        fail(task, samples.error());
        return;
    }
    playback_->enqueue(std::move(*samples));
    speakNext(task);
}

void VoiceSpeaker::speakNext(std::shared_ptr<Task> task)
{
    if (!live(*task)) {
        fail(task, VoiceError::cancellation());
        return;
    }
    if (task->next == task->chunks.size()) {
        drain(std::move(task));
        return;
    }
    const std::string& chunk = task->chunks[task->next++];
    const std::string& model = task->choice.model;

    if (model == kOmniModelId) {
        nlohmann::json values{{"model", model}, {"text", chunk}, {"voice", task->choice.voice}};
        remote_.request("speech", std::move(values), [this, task](tl::expected<nlohmann::json, VoiceError> answer) {
            if (!answer) {
                fail(task, answer.error());
                return;
            }
            if (!live(*task)) {
                fail(task, VoiceError::cancellation());
                return;
            }
            auto audio = answer->find("audio");
            if (audio == answer->end() || !audio->is_string()) {
                fail(task, VoiceError::voice(5, sentences::kInvalidSpeechAudio));
                return;
            }
            speakSamples(task, omniSpeechSamples(audio->get_ref<const std::string&>()));
        });
        return;
    }

    if (model == "kokoro" && engines_.kokoro()) {
        work_.run([this, task, engine = engines_.kokoro(), chunk](std::stop_token) {
            auto made = engine->synthesize(chunk, task->voice);
            tl::expected<std::vector<float>, VoiceError> samples = made
                ? SpeechWAV::samples(*made)
                : tl::expected<std::vector<float>, VoiceError>(tl::make_unexpected(VoiceError::system(made.error())));
            return std::function<void()>([this, task, samples = std::move(samples)]() mutable {
                // A synthesis failure of a stopped task is dropped too.
                if (!samples && live(*task)) {
                    fail(task, samples.error());
                    return;
                }
                speakSamples(task, std::move(samples));
            });
        });
        return;
    }

    if (engines_.pocket()) {
        work_.run([this, post = work_.poster(), task, engine = engines_.pocket(), chunk](std::stop_token) {
            auto streamed = engine->synthesize(chunk, task->voice, [&](std::span<const float> frame) {
                post([this, task, samples = std::vector<float>(frame.begin(), frame.end())]() mutable {
                    if (live(*task))
                        playback_->enqueue(std::move(samples));
                });
            });
            return std::function<void()>([this, task, streamed] {
                if (!live(*task)) {
                    fail(task, VoiceError::cancellation());
                    return;
                }
                if (!streamed) {
                    fail(task, VoiceError::system(streamed.error()));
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

void VoiceSpeaker::drain(std::shared_ptr<Task> task)
{
    if (!live(*task)) {
        fail(task, VoiceError::cancellation());
        return;
    }
    if (playback_->drained()) {
        finish(task);
        return;
    }
    // Checked again on the main thread: a stop or a newer task may have
    // come between the executor's call and this one.
    playback_->whenDrained([this, post = work_.poster(), task = std::move(task)] {
        post([this, task] { drain(task); });
    });
}

void VoiceSpeaker::finish(const std::shared_ptr<Task>& task)
{
    playback_->stop();
    if (speaking_ == task)
        speaking_.reset();
    if (task->token != session_.generation()) {
        task->end(End::Dropped);
        return;
    }
    shown().speaking = false;
    if (task->resume && shown().conversation) {
        shown().changed.notify();
        task->end(End::ListenAgain);
        return;
    }
    shown().status.clear();
    shown().changed.notify();
    session_.snapshot();
    task->end(End::Finished);
}

void VoiceSpeaker::fail(const std::shared_ptr<Task>& task, const VoiceError& failure)
{
    if (failure.cancelled || !live(*task)) {
        // Superseded without a stop (a new session): what it queued must
        // not play on, unless a newer speaking task owns the queue now.
        if (speaking_ == task) {
            speaking_.reset();
            playback_->stop();
        }
        task->end(End::Dropped);
        return;
    }
    session_.stop();
    shown().setError(failure.description);
    session_.snapshot();
    task->end(End::Failed);
}

} // namespace mirel::notch
