// The `voice-state` report of a voice object: its choices, what is
// installed, what the three voice objects show together, and the standard
// store's choices in catalog form.

#include "native/notch/voice/Voice.h"
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {

using nlohmann::json;

// Reads older store keys into catalog form: stored "local:whisper-base" stays as it is, and "v3"
// becomes "local:parakeet-v3". Speech "kokoro" reads "voice.kokoroSpeaker", defaulting to
// "af_heart"; other models read "voice.speaker", defaulting to "alba".
json legacyPreferences(const Preferences& standard)
{
    auto stored = standard.text("voice.model");
    std::string transcribe = "local:parakeet-v3";
    if (stored) {
        // A stored Whisper choice is already a catalog id: it is reported
        // as it is instead of growing a prefix that names nothing.
        transcribe = *stored == kWhisperId ? *stored : "local:parakeet-" + *stored;
    }
    std::string speech = standard.text("voice.speechModel").value_or("pocket-tts");
    bool kokoro = speech == "kokoro";
    std::string voice = standard.text(kokoro ? "voice.kokoroSpeaker" : "voice.speaker").value_or(kokoro ? "af_heart" : "alba");
    return {{"transcribeModel", transcribe}, {"speechModel", "local:" + speech}, {"voice", voice},
        {"dictationEnabled", standard.flag("voice.dictationEnabled").value_or(false)},
        {"speechEnabled", standard.flag("voice.speechEnabled").value_or(false)}};
}

// Merges the three voice objects. Loading and activity are ORed across them, and status and
// download fields come from the download object. "asrReady" is true for a loaded recognizer or for
// files on disk.
json Voice::snapshotReport() const
{
    const Voice& shared = system_.shared();
    const Voice& preview = system_.preview();
    const Voice& downloads = system_.downloads();
    const char* microphone = "denied";
    // Restricted and any other status outside these two cases stay "denied".
    switch (system_.peers().microphone->status()) {
    case MicrophoneStatus::Authorized: microphone = "granted"; break;
    case MicrophoneStatus::NotDetermined: microphone = "not-requested"; break;
    default: break;
    }
    json catalog = notch::localCatalog(pocketVoices());
    json downloaded = json::array();
    for (const auto& entry : catalog) {
        const auto& id = entry["id"].get_ref<const std::string&>();
        // Each catalog id is checked with the installed test, so "downloaded" lists files present
        // rather than loaded engines.
        if (engines_.installed(id))
            downloaded.push_back(id);
    }
    const auto& accessibility = system_.peers().accessibilityTrusted;
    return {
        {"type", "voice-state"},
        {"model", transcriptionModelId()},
        {"speechModel", speechModel()},
        {"voice", voice()},
        {"voices", voices()},
        {"asrReady", engines_.recognizer() != nullptr || asrDownloaded()},
        {"ttsReady", ttsDownloaded()},
        {"loading", state_.loading || downloads.state().loading || preview.state().loading},
        {"previewActive", preview.state().active() || preview.state().loading},
        {"status", downloads.state().loading ? downloads.state().status : state_.status},
        {"error", state_.error},
        {"active", state_.active() || preview.state().active() || shared.state().active()},
        {"dictationEnabled", state_.dictationEnabled},
        {"speechEnabled", state_.speechEnabled},
        {"requestingPermission", shared.state().requestingPermission},
        {"accessibilityPermission", accessibility ? accessibility() : false},
        {"microphonePermission", microphone},
        {"downloadModel", downloads.state().downloadID},
        {"downloadFraction", downloads.state().downloadFraction ? json(*downloads.state().downloadFraction)
                                                                : json(nullptr)},
        {"downloadPhase", downloads.state().downloadPhase},
        {"catalog", std::move(catalog)},
        {"downloaded", std::move(downloaded)},
        {"legacy", legacyPreferences(system_.standardPreferences())},
    };
}

// Each reporting change emits the whole report through the peers rather than a difference.
void Voice::snapshot()
{
    system_.peers().emit(snapshotReport());
}

} // namespace mirel::notch
