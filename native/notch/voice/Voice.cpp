/*
 * Builds the three voice objects of a `VoiceSystem` over peers filled in with defaults, and
 * implements the `Voice` members that pick models and voices, apply agent settings, stop sessions
 * and route recordings. Model and voice choices come from the agent configuration once one is
 * applied, else from the instance's own preferences store. `transcribe` sends a segment to the
 * desktop as a base64 WAVE file for the omni model, to local Whisper on a worker that ends with
 * the session or the object, or to the loaded recognizer; worker results come back as a closure
 * that calls `done`. `stop` bumps the generation and replaces the session's stop source, so work
 * of the old session can see that it ended.
 */
#include "native/notch/voice/Voice.h"

#include <algorithm>

#include "native/notch/Sentences.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/WaveFile.h"
#include "native/notch/voice/speech/AudioOutput.h"
#include "common/encoding/base64.h"

namespace mirel::notch {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

// Every missing peer gets a default before any voice object is built, because the `Voice`
// constructor reads the folders, the whisper runtime, the scheduler, the clock and `post`.
VoiceSystem::VoiceSystem(VoicePeers peers)
    : peers_(std::move(peers))
    , whisper_({}, {}, peers_.whisperDigest)
{
    if (!peers_.emit)
        peers_.emit = [](const nlohmann::json&) {}; // views tested alone send nowhere
    if (!peers_.standard)
        peers_.standard = std::make_shared<MemoryPreferences>();
    if (!peers_.previewSuite)
        peers_.previewSuite = std::make_shared<MemoryPreferences>();
    if (!peers_.downloadsSuite)
        peers_.downloadsSuite = std::make_shared<MemoryPreferences>();
    if (!peers_.microphone)
        peers_.microphone = std::make_shared<MicrophoneAccess>();
    if (!peers_.clock)
        peers_.clock = &mirel::SystemClock::shared();
    if (!peers_.audioInput)
        peers_.audioInput = defaultAudioInput();
    // When the standard folders cannot be found, an empty `VoiceFolders` is used instead of
    // failing.
    if (!peers_.folders)
        peers_.folders = VoiceFolders::standard().value_or(VoiceFolders{});
    if (!peers_.audioOutput)
        peers_.audioOutput = standardAudioOutput();
    // `post` is made from the scheduler only when one is given; with neither peer, `post` stays
    // empty.
    if (!peers_.post && peers_.scheduler) {
        // Single-threaded users (model tests) only: the scheduler is not
        // safe from other threads. The program passes a queued call.
        peers_.post = [scheduler = peers_.scheduler](std::function<void()> work) {
            scheduler->after(std::chrono::milliseconds(0), std::move(work));
        };
    }
    // `whisper_` is first built with empty paths in the initializer list and replaced here once
    // `peers_.folders` is sure to hold a value.
    whisper_ = WhisperRuntime(peers_.folders->whisper, peers_.folders->program, peers_.whisperDigest);
    // Each object gets its own preferences store: the chat the standard one, preview and downloads
    // their suites.
    shared_ = std::make_unique<Voice>(*this, *peers_.standard);
    preview_ = std::make_unique<Voice>(*this, *peers_.previewSuite);
    downloads_ = std::make_unique<Voice>(*this, *peers_.downloadsSuite);
}

VoiceSystem::~VoiceSystem() = default;

// Members are built in their declaration order, so `engines_` and `remote_` exist before
// `speaker_` receives them. The listener's callbacks capture `this`; `heard` forwards text only
// once `start` has set a transcript handler.
Voice::Voice(VoiceSystem& system, Preferences& preferences)
    : system_(system)
    , preferences_(preferences)
    , remote_(system.peers().emit, system.peers().scheduler)
    , engines_(*this, system.folders(), system.whisper(), system.peers().post)
    , listener_(*this,
          ListenPeers{
              .scheduler = system.peers().scheduler,
              .clock = system.peers().clock,
              .audioInput = system.peers().audioInput,
              .transcribe = [this](std::vector<float> samples, Done<std::string> done) {
                  transcribe(std::move(samples), std::move(done));
              },
              .heard = [this](const std::string& text, bool send) {
                  if (transcript_)
                      transcript_(text, send);
              },
          },
          system.peers().post)
    , speaker_(*this, engines_, remote_, system.peers().audioOutput, system.peers().post)
    , work_(system.peers().post)
{
    // Every instance starts from the standard store's switches, whatever
    // store it was given.
    state_.dictationEnabled = system.standardPreferences().flag("voice.dictationEnabled").value_or(false);
    state_.speechEnabled = system.standardPreferences().flag("voice.speechEnabled").value_or(false);
    state_.downloadPhase = sentences::kPreparingDownload;
    state_.microphonePermission = system.peers().microphone->status();
}

Voice::~Voice() = default;

mirel::Clock::Steady::time_point Voice::now() const
{
    return system_.peers().clock->now();
}

const AgentVoiceConfiguration& Voice::configuration() const
{
    // A function-local static lets the returned reference stay valid when no agent is applied.
    static const AgentVoiceConfiguration none;
    return agent_ ? *agent_ : none;
}

std::string Voice::transcriptionModelId() const
{
    // Every "local:parakeet-" is removed, e.g. "local:parakeet-v2" becomes "v2"; ids without that
    // prefix pass through unchanged.
    if (agent_)
        return removingAll(agent_->transcribeModel, "local:parakeet-");
    return preferences_.text("voice.model").value_or("v3");
}

std::string Voice::speechModel() const
{
    if (agent_)
        return removingAll(agent_->speechModel, "local:");
    // Any stored value other than "kokoro", including none, selects PocketTTS.
    return preferences_.text("voice.speechModel") == "kokoro" ? "kokoro" : "pocket-tts";
}

std::vector<std::string> Voice::voices() const
{
    std::string model = speechModel();
    if (model == kOmniModelId)
        return {"female", "male"};
    if (model == "kokoro")
        return kokoroVoices();
    return pocketVoices();
}

SpeechChoice Voice::speechChoice() const
{
    return {speechModel(), voice(), configuration().speechLanguage};
}

std::string Voice::voice() const
{
    auto list = voices();
    if (agent_) {
        // An agent's voice is used only if the current model offers it; otherwise the first listed
        // voice is used, or an empty name when the list is empty.
        if (contains(list, agent_->voice))
            return agent_->voice;
        return list.empty() ? std::string() : list.front();
    }
    // Without an agent, the model is only ever Kokoro or PocketTTS, each with its own preference
    // key. A stored voice missing from the model's list falls back to that model's default.
    bool kokoro = speechModel() == "kokoro";
    auto stored = preferences_.text(kokoro ? "voice.kokoroSpeaker" : "voice.speaker");
    if (stored && contains(list, *stored))
        return *stored;
    return kokoro ? "af_heart" : "alba";
}

void Voice::useAgent(const AgentVoiceConfiguration& configuration)
{
    AgentVoiceConfiguration copy = configuration;
    // Remote engines are the desktop's page's to run, never the widget's.
    if (startsWith(copy.speechModel, "remote:")) {
        copy.speechModel.clear();
        copy.voice.clear();
        copy.speechEnabled = false;
    }
    // A remote transcription model also switches speech off.
    if (startsWith(copy.transcribeModel, "remote:")) {
        copy.transcribeModel.clear();
        copy.dictationEnabled = false;
        copy.speechEnabled = false;
    }
    // The comparison runs after the remote parts are stripped, so settings that differ only in
    // remote engines count as the same and change nothing.
    if (agent_ && *agent_ == copy)
        return;
    // The running session ends before the model engines are dropped and the agent is replaced.
    stop();
    // The detector does not depend on the agent and stays loaded.
    engines_.forgetModelEngines();
    agent_ = std::move(copy);
    state_.dictationEnabled = agent_->dictationEnabled;
    state_.speechEnabled = agent_->speechEnabled;
    state_.error.clear();
    state_.changed.notify();
    snapshot();
}

void Voice::stop()
{
    // Withdraw first: a caller resumed here must see the session ended.
    remote_.withdrawAll();
    // Raising the generation lets callbacks holding the old value tell that their session is over.
    ++generation_;
    sessionStop_.request_stop();
    // The old source is stopped and a fresh one takes its place, so the next session's work does
    // not start already stopped.
    sessionStop_ = std::stop_source();
    speaker_.cancel();
    state_.readAloudText.reset();
    listener_.reset();
    state_.conversation = false;
    state_.speaking = false;
    state_.processing = false;
    state_.status.clear();
    state_.changed.notify();
    snapshot();
}

void Voice::transcribe(std::vector<float> samples, Done<std::string> done)
{
    std::string model = transcriptionModelId();
    // The omni model runs on the desktop. A reply without a string "text" field counts as an empty
    // transcript, not as an error.
    if (model == kOmniModelId) {
        nlohmann::json values{{"model", model}, {"audio", mirel::base64Encode(waveFile(samples))}};
        remote_.request("transcribe", std::move(values), [done = std::move(done)](tl::expected<nlohmann::json, VoiceError> answer) {
            if (!answer) {
                done(tl::make_unexpected(answer.error()));
                return;
            }
            auto text = answer->find("text");
            done(text != answer->end() && text->is_string() ? text->get<std::string>() : std::string());
        });
        return;
    }
    if (model == kWhisperId) {
        // The system's `whisper_` is declared before the voice objects, so it outlives this
        // object's workers.
        const WhisperRuntime* whisper = &system_.whisper();
        work_.run([whisper, session = sessionStop_.get_token(), samples = std::move(samples), done = std::move(done)](
                       std::stop_token quit) mutable {
            // Ends when the session stops or the voice object goes.
            std::stop_source either;
            // Registering a callback on a token already stopped runs it at once, so `either`
            // starts stopped if the quit or the session is already over.
            std::stop_callback onQuit(quit, [&either] { either.request_stop(); });
            std::stop_callback onStop(session, [&either] { either.request_stop(); });
            auto result = whisper->transcribe(samples, either.get_token());
            return std::function<void()>([done = std::move(done), result = std::move(result)] { done(result); });
        });
        return;
    }
    // Without a loaded recognizer, the answer is an empty transcript, given synchronously.
    if (!engines_.recognizer()) {
        done(std::string());
        return;
    }
    // The worker holds its own shared pointer, so the recognizer stays alive for this call even if
    // the engines drop it. This run ignores the stop token and always finishes.
    work_.run([recognizer = engines_.recognizer(), samples = std::move(samples), done = std::move(done)](std::stop_token) mutable {
        std::string text = recognizer->transcribe(samples);
        return std::function<void()>([done = std::move(done), text = std::move(text)] { done(text); });
    });
}

bool Voice::asrDownloaded() const
{
    return engines_.recognizerInstalled(transcriptionModelId());
}

bool Voice::ttsDownloaded() const
{
    return engines_.synthesizerInstalled(speechModel(), voice());
}

void Voice::loadASR(Done<void> done)
{
    engines_.loadRecognizer(transcriptionModelId(), std::move(done));
}

void Voice::loadTTS(Done<void> done)
{
    engines_.loadSynthesizer(speechModel(), voice(), std::move(done));
}

void Voice::listen(std::uint64_t token, Done<void> done)
{
    listener_.listen(token, engines_.detector(), std::move(done));
}

void Voice::speak(const std::string& text, bool resume, VoiceSpeaker::Done done)
{
    speaker_.speak(text, speechChoice(), resume, std::move(done));
}

} // namespace mirel::notch
