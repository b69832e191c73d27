#pragma once
// The voice objects of mirel-notch. Three live for the whole run, in one
// `VoiceSystem`: `shared` (the chat), `preview` (the menu's previews) and
// `downloads` (speech-model downloads), each with its own preferences store
// so that previews and downloads never change the chat's choices.
//
// A voice object runs one session at a time (dictation, voice chat or
// read-aloud) and holds what the widget and the menu show (its plain
// `VoiceState`) and the agent settings that override its preferences. Its
// parts do the work, each with its own peers: the speech models
// (`SpeechEngines`), listening (`VoiceListener`), speaking
// (`VoiceSpeaker`) and the desktop's audio (`RemoteAudio`); the voice
// object chooses the models, routes each recording to Parakeet, local
// Whisper or the desktop's omni model, and reports every visible change as
// a `voice-state` line. The widget drives it through `VoiceControl`.
//
// Main thread only. Engine work runs on worker threads and comes back
// through `VoicePeers::post`; asynchronous operations end in a `Done`
// callback on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
#include "native/notch/voice/MainThreadWork.h"
#include "native/notch/voice/MicrophoneAccess.h"
#include "native/notch/voice/Preferences.h"
#include "native/notch/voice/RemoteAudio.h"
#include "native/notch/voice/SpeechEngines.h"
#include "native/notch/voice/VoiceControl.h"
#include "native/notch/voice/VoiceError.h"
#include "native/notch/voice/VoiceFolders.h"
#include "native/notch/voice/VoiceSession.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "native/notch/voice/listen/AudioInput.h"
#include "native/notch/voice/listen/VoiceListener.h"
#include "native/notch/voice/speech/VoiceSpeaker.h"

namespace mirel::notch {

class VoiceSystem;
class AudioOutput;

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

class Voice final : public VoiceControl, public VoiceSession {
public:
    template <typename T>
    using Done = std::function<void(tl::expected<T, VoiceError>)>;
    using SpeechEnd = VoiceSpeaker::End;

    Voice(VoiceSystem& system, Preferences& preferences);
    ~Voice() override;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // What the views show; every change is announced on its `changed`.
    VoiceState& state() override { return state_; }
    const VoiceState& state() const override { return state_; }
    std::uint64_t generation() const override { return generation_; }

    // The parts: the speech models, the ear, the mouth, and the desktop's
    // audio for the omni model.
    SpeechEngines& engines() { return engines_; }
    const SpeechEngines& engines() const { return engines_; }
    VoiceListener& listener() { return listener_; }
    VoiceSpeaker& speaker() { return speaker_; }
    RemoteAudio& remote() { return remote_; }

    // When the microphone authorization was last read.
    std::optional<mirel::Clock::Steady::time_point> permissionChecked;

    // Sessions: dictation, voice chat and read-aloud.
    bool canVoiceChat() const override;
    bool canDictate() const override;
    void start(bool chat, TranscriptHandler onTranscript) override;
    // A dictation ends after the segment it is in.
    void finishDictation();
    // Re-reads the authorization at most once a second, however often it is
    // asked (`PermissionPoll` asks every second).
    void refreshPermission();
    void reply(const std::string& text, bool failed) override;
    // The same text again stops the reading.
    void readAloud(const std::string& text);
    // Listens for session `token` with the detector loaded; `done` says how
    // the loop ended.
    void listen(std::uint64_t token, Done<void> done);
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
    SpeechChoice speechChoice() const;

    // The chosen models: installed, and loaded (downloading what is missing).
    bool asrDownloaded() const;
    bool ttsDownloaded() const;
    void loadASR(Done<void> done);
    void loadTTS(Done<void> done);

    // One recorded segment (16 kHz float samples) to text, by the engine
    // that the transcription model id chooses now.
    void transcribe(std::vector<float> samples, Done<std::string> done);

    // Speaks a reply in the chosen voice; see `VoiceSpeaker::End`.
    void speak(const std::string& text, bool resume, VoiceSpeaker::Done done = {});

    // The `voice-state` report of this instance, and writing it.
    nlohmann::json snapshotReport() const;
    void snapshot() override;

private:
    friend class VoiceCommands;
    struct CommandTask;
    // A session step failed: unless the session is over, it ends and shows why.
    void failSession(std::uint64_t token, const VoiceError& error);
    mirel::Clock::Steady::time_point now() const;

    VoiceSystem& system_;
    Preferences& preferences_;
    VoiceState state_;
    std::optional<AgentVoiceConfiguration> agent_;
    std::uint64_t generation_ = 0;
    // Requested by `stop`: work of the session that can be interrupted (a
    // whisper-cli run) ends with it instead of finishing unheard.
    std::stop_source sessionStop_;
    TranscriptHandler transcript_;
    RemoteAudio remote_;
    SpeechEngines engines_;
    VoiceListener listener_;
    VoiceSpeaker speaker_;
    // The running command task (a download or a preview), replaced
    // without being cancelled by the next one.
    std::shared_ptr<CommandTask> operation_;
    // Transcriptions and the commands' main-thread work; declared last, so
    // its workers end first.
    MainThreadWork work_;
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
