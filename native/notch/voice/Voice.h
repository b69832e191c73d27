#pragma once
// The voice objects of mirel-notch. Three live for the whole run, in one
// `VoiceSystem`: `shared` (the chat), `preview` (the menu's previews) and
// `downloads` (speech-model downloads), each with its own preferences store
// so that previews and downloads never change the chat's choices.
//
// A voice object holds what the widget and the menu show (its plain
// `VoiceState`), the loaded speech engines, and the agent settings that
// override its preferences; it routes each recording to Parakeet, local
// Whisper or the desktop's omni model, and reports every visible change as
// a `voice-state` line. The widget drives it through `VoiceControl`.
//
// Main thread only. Engine work runs on worker threads and comes back
// through `VoicePeers::post`; asynchronous operations end in a `Done`
// callback on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/notch/Emit.h"
#include "native/notch/Published.h"
#include "native/notch/Scheduler.h"
#include "native/notch/WidgetRecords.h"
#include "common/time/clock.h"
#include "native/notch/voice/MicrophoneAccess.h"
#include "native/notch/voice/Preferences.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceControl.h"
#include "native/notch/voice/VoiceError.h"
#include "native/notch/voice/VoiceFolders.h"
#include "native/notch/voice/VoiceWorkers.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "native/notch/voice/listen/AudioInput.h"
#include "native/notch/voice/listen/VoiceActivity.h"
#include "native/notch/voice/listen/VoiceSamples.h"

namespace mirel::notch {

class VoiceSystem;
class AudioOutput;
class VoicePlayback;

struct VoicePeers {
    Emit emit;
    // Main-thread timers (the remote request's 180 s).
    Scheduler* scheduler = nullptr;
    // Hands work to the main thread from any thread.
    std::function<void(std::function<void()>)> post;
    // The standard store and the two suites; in-memory when not given.
    std::shared_ptr<Preferences> standard;
    std::shared_ptr<Preferences> previewSuite;
    std::shared_ptr<Preferences> downloadsSuite;
    std::shared_ptr<MicrophoneAccess> microphone;
    std::function<bool()> accessibilityTrusted;
    // The folders of the user when not given.
    std::optional<VoiceFolders> folders;
    std::string whisperDigest = kWhisperModelDigest;
    // The listen loop's time; the system clock when not given.
    const mirel::Clock* clock = nullptr;
    // The microphone; the sound server's default input when not given.
    AudioInputFactory audioInput;
    // Where speech is played; the sound server, or the test hook's
    // recording folder, when not given.
    std::shared_ptr<AudioOutput> audioOutput;
    // Opens a System Settings address. Nothing here has such panes, so the
    // program leaves it empty; tests record what would have opened.
    std::function<void(const std::string& address)> openSettings;
};

class Voice final : public VoiceControl {
public:
    template <typename T>
    using Done = std::function<void(tl::expected<T, VoiceError>)>;

    Voice(VoiceSystem& system, Preferences& preferences);
    ~Voice() override;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // What the views show; every change is announced on its `changed`.
    VoiceState& state() override { return state_; }
    const VoiceState& state() const override { return state_; }

    // When the microphone authorization was last read.
    std::optional<mirel::Clock::Steady::time_point> permissionChecked;
    // A dictation ends after the segment it is in.
    bool finishAfterSegment = false;

    // Sessions: dictation, voice chat and read-aloud.
    bool canVoiceChat() const override;
    bool canDictate() const override;
    void start(bool chat, TranscriptHandler onTranscript) override;
    void finishDictation();
    // Re-reads the authorization at most once a second (the widget's tick).
    void refreshPermission();
    void reply(const std::string& text, bool failed) override;
    // The same text again stops the reading.
    void readAloud(const std::string& text);

    // Listening: capture into `samples`, and the loop that cuts segments
    // and hands their text to the transcript handler. `done` reports how
    // the loop of session `token` ended.
    //
    // `capture` opens the microphone for session `token` (on a worker when
    // it waits on a sound server, at once otherwise) and reports on the
    // main thread; a session stopped meanwhile gets success with nothing
    // captured, and the caller sees its stale token.
    void capture(std::uint64_t token, Done<void> done);
    void stopCapture();
    void listen(std::uint64_t token, Done<void> done);
    VoiceSamples& samples() { return *samples_; }
    bool capturing() const { return engine_ != nullptr; }
    void command(const nlohmann::json& message);

    // Ends whatever runs, withdraws the remote requests and reports.
    void stop() override;
    // Applies an agent's voice settings; the same settings again do nothing.
    void useAgent(const AgentVoiceConfiguration& configuration) override;
    const std::optional<AgentVoiceConfiguration>& agentConfiguration() const { return agent_; }
    const AgentVoiceConfiguration& configuration() const override;

    // Derived from the agent, else the preferences.
    std::string transcriptionModelId() const;
    std::string speechModel() const;
    std::vector<std::string> voices() const;
    std::string voice() const;

    // One recorded segment (16 kHz float samples) to text, by the engine
    // that the transcription model id chooses now.
    void transcribe(std::vector<float> samples, Done<std::string> done);

    // Remote audio through the desktop: one `voice-api` request, answered by
    // `remoteResult`, withdrawn by `stop`, or failed after 180 s.
    void audioRequest(const std::string& action, nlohmann::json values, Done<nlohmann::json> done);
    void remoteResult(const nlohmann::json& message);
    std::size_t pendingRemoteCount() const { return pendingRemote_.size(); }

    // Models.
    nlohmann::json localCatalog() const;
    bool installed(const std::string& id) const;
    bool asrDownloaded() const;
    bool ttsDownloaded() const;
    std::optional<std::filesystem::path> removalDirectory(const std::string& id) const;
    // That folder with what Mirel places in it, which tells Mirel's own.
    std::optional<ModelPlace> removalPlace(const std::string& id) const;
    void loadASR(Done<void> done);
    void loadTTS(Done<void> done);
    // A toolkit progress report, already on the main thread.
    void reportDownload(const ToolkitProgress& progress);
    bool hasRecognizer() const { return asr_ != nullptr; }
    bool hasDetector() const { return vad_ != nullptr; }
    bool hasKokoro() const { return kokoro_ != nullptr; }
    bool hasPocketTts() const { return tts_ != nullptr; }
    // Tests and the commands place loaded engines directly.
    void setRecognizer(std::shared_ptr<Recognizer> recognizer) { asr_ = std::move(recognizer); }
    void setDetector(std::shared_ptr<VoiceActivityDetector> detector) { vad_ = std::move(detector); }

    // Speaking a reply: cleaned, chunked, synthesised by the speech model's
    // engine and played on `playback()`. `done` runs once on the main
    // thread with how it ended and the generation it started in:
    // - NotStarted: the local engine is not loaded; nothing changed.
    // - Finished: everything was heard; the status was cleared and reported.
    // - ListenAgain: as Finished in a voice chat asked to resume; nothing is
    //   reported and the caller starts listening with `token`.
    // - Failed: the session was stopped with the failure in `error`.
    // - Dropped: stopped or superseded first; nothing was touched.
    enum class SpeechEnd { NotStarted, Finished, ListenAgain, Failed, Dropped };
    using SpeechDone = std::function<void(SpeechEnd end, std::uint64_t token)>;
    void speak(const std::string& text, bool resume, SpeechDone done = {});
    VoicePlayback& playback() { return *playback_; }
    // Tests and the commands place loaded engines directly.
    void setKokoro(std::shared_ptr<KokoroSynthesizer> engine) { kokoro_ = std::move(engine); }
    void setPocketTts(std::shared_ptr<PocketSynthesizer> engine) { tts_ = std::move(engine); }

    // The `voice-state` report of this instance, and writing it.
    nlohmann::json snapshotReport() const;
    void snapshot();

    std::uint64_t generation() const { return generation_; }

private:
    friend class VoiceSystem;
    friend class VoiceCommands;
    struct ListenPass;
    void nextPoll(std::shared_ptr<ListenPass> pass);
    void poll(std::shared_ptr<ListenPass> pass);
    void finishSegment(std::shared_ptr<ListenPass> pass);
    void handOver(std::shared_ptr<ListenPass> pass);
    // `audio` to text for the pass: `heard` gets the trimmed transcript while
    // the pass is still current; a failed transcription or a pass ended
    // meanwhile ends the pass instead.
    void transcribeForPass(
        std::shared_ptr<ListenPass> pass, std::vector<float> audio, std::function<void(std::string)> heard);
    void newPass(std::shared_ptr<ListenPass> pass);
    void useCapture(std::uint64_t token, std::shared_ptr<AudioInput> input, tl::expected<void, VoiceError> opened,
        const Done<void>& done);
    // A session step failed: unless the session is over, it ends and shows why.
    void failSession(std::uint64_t token, const VoiceError& error);
    mirel::Clock::Steady::time_point now() const;
    // Runs `work` on a worker, then what it returns on the main thread,
    // unless this instance is gone by then.
    void background(std::function<std::function<void()>(std::stop_token)> work);
    void finishLoading(Done<void> done, tl::expected<void, VoiceError> result);
    std::function<void(const ToolkitProgress&)> toolkitProgress();
    struct SpeechTask;
    struct CommandTask;
    void speakChunks(std::shared_ptr<SpeechTask> task, std::string text);
    void speakNext(std::shared_ptr<SpeechTask> task);
    void speakSamples(const std::shared_ptr<SpeechTask>& task, tl::expected<std::vector<float>, VoiceError> samples);
    void drainSpeech(std::shared_ptr<SpeechTask> task);
    void finishSpeech(const std::shared_ptr<SpeechTask>& task);
    void failSpeech(const std::shared_ptr<SpeechTask>& task, const VoiceError& failure);
    // A speaking task's check after each wait: false when it must end.
    bool speechLive(const SpeechTask& task) const;
    void cancelSpeech();

    VoiceSystem& system_;
    Preferences& preferences_;
    VoiceState state_;
    std::optional<AgentVoiceConfiguration> agent_;
    std::map<std::string, Done<nlohmann::json>> pendingRemote_;
    std::uint64_t generation_ = 0;
    // Requested by `stop`: work of the session that can be interrupted (a
    // whisper-cli run) ends with it instead of finishing unheard.
    std::stop_source sessionStop_;
    TranscriptHandler transcript_;
    std::shared_ptr<Recognizer> asr_;
    std::shared_ptr<VoiceActivityDetector> vad_;
    std::shared_ptr<PocketSynthesizer> tts_;
    std::shared_ptr<KokoroSynthesizer> kokoro_;
    std::shared_ptr<AudioInput> engine_;
    // Shared with the capture thread, which may outlive this object by a
    // moment while an input opened on a worker is let go.
    std::shared_ptr<VoiceSamples> samples_ = std::make_shared<VoiceSamples>();
    std::shared_ptr<VoicePlayback> playback_;
    std::shared_ptr<SpeechTask> speech_;
    // The running command task (a download or a preview), replaced
    // without being cancelled by the next one.
    std::shared_ptr<CommandTask> operation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    VoiceWorkers workers_;
};

class VoiceSystem {
public:
    explicit VoiceSystem(VoicePeers peers);
    ~VoiceSystem();
    VoiceSystem(const VoiceSystem&) = delete;
    VoiceSystem& operator=(const VoiceSystem&) = delete;

    Voice& shared() { return *shared_; }
    Voice& preview() { return *preview_; }
    Voice& downloads() { return *downloads_; }
    const Voice& shared() const { return *shared_; }
    const Voice& preview() const { return *preview_; }
    const Voice& downloads() const { return *downloads_; }

    const VoicePeers& peers() const { return peers_; }
    Preferences& standardPreferences() { return *peers_.standard; }
    const Preferences& standardPreferences() const { return *peers_.standard; }
    const VoiceFolders& folders() const { return *peers_.folders; }
    const WhisperRuntime& whisper() const { return whisper_; }
    WhisperRuntime& whisper() { return whisper_; }

private:
    VoicePeers peers_;
    WhisperRuntime whisper_;
    std::unique_ptr<Voice> shared_;
    std::unique_ptr<Voice> preview_;
    std::unique_ptr<Voice> downloads_;
};

// "legacy" of the report: the standard store's voice preferences in
// catalog form.
nlohmann::json legacyPreferences(const Preferences& standard);

} // namespace mirel::notch
