#pragma once
// The speech models of a voice object: which are installed and where, and
// the engines loaded from them, downloading what is missing first. A load
// shows what it does (loading, its status line, the download's progress)
// on the session's state; the voice object says which model to load, as
// its agent or preferences choose.
//
// Main thread only; downloads and loads run on workers of their own.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "native/notch/voice/MainThreadWork.h"
#include "native/notch/voice/ModelFolder.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceError.h"
#include "native/notch/voice/VoiceFolders.h"
#include "native/notch/voice/VoiceSession.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

class SpeechEngines {
public:
    using Done = std::function<void(tl::expected<void, VoiceError>)>;

    SpeechEngines(VoiceSession& session, const VoiceFolders& folders, const WhisperRuntime& whisper,
        MainThreadWork::Post post);
    SpeechEngines(const SpeechEngines&) = delete;
    SpeechEngines& operator=(const SpeechEngines&) = delete;

    // A catalog model by its id.
    bool installed(const std::string& id) const;
    // The transcription model a voice object names ("v2", "v3", Whisper's
    // id or the omni model's) and the speech model ("pocket-tts", "kokoro"
    // or the omni model's) with the voice Kokoro would speak in.
    bool recognizerInstalled(const std::string& model) const;
    bool synthesizerInstalled(const std::string& model, const std::string& voice) const;
    // The folder a catalog model is kept in, with what Mirel places in it,
    // which tells Mirel's own.
    std::optional<ModelPlace> removalPlace(const std::string& id) const;

    // Loads the engine of `model` (and the voice activity detector), after
    // downloading what is missing; at once when it is loaded already and
    // its model is still installed.
    void loadRecognizer(const std::string& model, Done done);
    void loadSynthesizer(const std::string& model, const std::string& voice, Done done);
    // A toolkit progress report, already on the main thread. Only a catalog
    // download (one with a `downloadID` shown) shows it.
    void reportDownload(const ToolkitProgress& progress);

    const std::shared_ptr<Recognizer>& recognizer() const { return recognizer_; }
    const std::shared_ptr<VoiceActivityDetector>& detector() const { return detector_; }
    const std::shared_ptr<KokoroSynthesizer>& kokoro() const { return kokoro_; }
    const std::shared_ptr<PocketSynthesizer>& pocket() const { return pocket_; }
    // Tests place loaded engines directly.
    void setRecognizer(std::shared_ptr<Recognizer> engine) { recognizer_ = std::move(engine); }
    void setDetector(std::shared_ptr<VoiceActivityDetector> engine) { detector_ = std::move(engine); }
    void setKokoro(std::shared_ptr<KokoroSynthesizer> engine) { kokoro_ = std::move(engine); }
    void setPocketTts(std::shared_ptr<PocketSynthesizer> engine) { pocket_ = std::move(engine); }

    // Let go of loaded engines, so that the next load reads the models
    // again: after another model is chosen, or one is removed. The detector
    // depends on no model and stays unless the transcription model changes.
    void forgetRecognizer();
    void forgetSynthesizers();
    void forgetModelEngines();

private:
    VoiceState& shown() { return session_.state(); }
    void finishLoading(Done done, tl::expected<void, VoiceError> result);
    ToolkitProgressHandler toolkitProgress();

    VoiceSession& session_;
    const VoiceFolders& folders_;
    const WhisperRuntime& whisper_;
    std::shared_ptr<Recognizer> recognizer_;
    std::shared_ptr<VoiceActivityDetector> detector_;
    std::shared_ptr<PocketSynthesizer> pocket_;
    std::shared_ptr<KokoroSynthesizer> kokoro_;
    // Declared last: its workers end before the engines they load into.
    MainThreadWork work_;
};

} // namespace mirel::notch
