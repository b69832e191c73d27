// The speech models of a voice object: the catalog, the installed checks,
// loading the engines (downloading what is missing), download progress and
// the voice-state report that shows all of it.

#include <cmath>

#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds the catalog from the Pocket TTS voice list; snapshotReport walks each entry's "id" to
// decide what goes into "downloaded".
json Voice::localCatalog() const
{
    return notch::localCatalog(pocketVoices());
}

// Takes a catalog id, not the short model ids the other checks read. Any id starting with
// "local:parakeet-" checks the v2 folder when it ends in "v2" and the other Parakeet folder
// otherwise. Unknown ids, remote ones included, give false.
bool Voice::installed(const std::string& id) const
{
    const auto& folders = system_.folders();
    if (id == kWhisperId)
        return system_.whisper().installed();
    if (startsWith(id, "local:parakeet-"))
        return parakeetModelsExist(folders.parakeet(id.ends_with("v2")));
    if (id == kPocketTtsId)
        return pocketTtsPresent(folders);
    // Kokoro counts as installed when "af_heart" is present, whatever voice is chosen;
    // ttsDownloaded checks the chosen voice instead.
    if (id == kKokoroId)
        return kokoroPresent(folders, "af_heart");
    return false;
}

// Omni and Whisper have their own checks, and a "remote:" model has nothing local, so it is false.
// Every other value, an empty one included, checks the Parakeet folders: only "v2" selects the v2
// folder.
bool Voice::asrDownloaded() const
{
    std::string model = transcriptionModelId();
    if (model == kOmniModelId)
        return omniInstalled(system_.folders());
    if (model == kWhisperId)
        return system_.whisper().installed();
    if (startsWith(model, "remote:"))
        return false;
    return parakeetModelsExist(system_.folders().parakeet(model == "v2"));
}

// Because Kokoro is checked with the chosen voice, picking a voice whose files are absent turns
// this false. Any model that is not Omni, remote or "kokoro", an empty one included, is checked as
// Pocket TTS.
bool Voice::ttsDownloaded() const
{
    std::string model = speechModel();
    if (model == kOmniModelId)
        return omniInstalled(system_.folders());
    if (startsWith(model, "remote:"))
        return false;
    if (model == "kokoro")
        return kokoroPresent(system_.folders(), voice());
    return pocketTtsPresent(system_.folders());
}

std::optional<fs::path> Voice::removalDirectory(const std::string& id) const
{
    auto place = removalPlace(id);
    return place ? std::optional<fs::path>(place->folder) : std::nullopt;
}

// Pairs a folder with its layout for the four local catalog ids; Parakeet matches only the exact
// v2 and v3 ids, and every other id gives nullopt.
std::optional<ModelPlace> Voice::removalPlace(const std::string& id) const
{
    const auto& folders = system_.folders();
    if (id == kWhisperId)
        return ModelPlace{folders.whisper, whisperLayout()};
    if (id == kParakeetV2Id || id == kParakeetV3Id)
        return ModelPlace{folders.parakeet(id == kParakeetV2Id), parakeetLayout()};
    if (id == kKokoroId)
        return ModelPlace{folders.kokoro(), kokoroLayout()};
    if (id == kPocketTtsId)
        return ModelPlace{folders.pocketTts(), pocketTtsLayout()};
    return std::nullopt;
}

// Each accepted call stores the fraction, picks the phase sentence and emits a whole report, so
// reports follow the toolkit's own progress rate.
void Voice::reportDownload(const ToolkitProgress& progress)
{
    if (state_.downloadID.empty())
        return; // a session's own download shows only its status line
    // NaN is turned into 0 first, because std::clamp returns NaN unchanged; 1.7 shows as 1.0, -0.2
    // as 0.0 and 0.25 stays 0.25.
    double fraction = std::isnan(progress.fraction) ? 0.0 : std::clamp(progress.fraction, 0.0, 1.0);
    state_.downloadFraction = fraction;
    switch (progress.phase) {
    case ToolkitProgress::Phase::Downloading: state_.downloadPhase = sentences::kDownloadingFiles; break;
    case ToolkitProgress::Phase::Compiling: state_.downloadPhase = sentences::kPreparingModel; break;
    case ToolkitProgress::Phase::Listing: state_.downloadPhase = sentences::kPreparingDownload; break;
    }
    snapshot();
}

// Makes the callback a worker's download calls. Each call is posted through the peers' post
// function, and the posted step checks alive_ first, so progress arriving after this object is
// gone or marked dead is dropped. Without a post function, progress is discarded.
std::function<void(const ToolkitProgress&)> Voice::toolkitProgress()
{
    std::weak_ptr<bool> alive = alive_;
    auto post = system_.peers().post;
    return [this, alive, post](const ToolkitProgress& progress) {
        if (!post)
            return;
        post([this, alive, progress] {
            if (auto living = alive.lock(); living && *living)
                reportDownload(progress);
        });
    };
}

// Every background load ends here. The busy flag is cleared, observers are told and a report goes
// out before done runs, so the caller already sees the final state when it reacts.
void Voice::finishLoading(Done<void> done, tl::expected<void, VoiceError> result)
{
    state_.loading = false;
    state_.changed.notify();
    snapshot();
    done(std::move(result));
}

// Omni needs only the voice-activity detector, and done runs at once. Whisper always runs the
// runtime's download on a worker. Parakeet reuses a loaded recognizer or downloads and loads one.
// On the worker paths, done arrives later through finishLoading.
void Voice::loadASR(Done<void> done)
{
    std::string model = transcriptionModelId();
    if (model == kOmniModelId) {
        if (!vad_)
            vad_ = std::make_shared<VoiceActivityDetector>(0.5);
        done({});
        return;
    }
    if (model == kWhisperId) {
        state_.loading = true;
        state_.changed.notify();
        snapshot();
        std::weak_ptr<bool> alive = alive_;
        auto post = system_.peers().post;
        // Unlike reportDownload, this writes progress whatever downloadID holds, and it always
        // names the Whisper download phase.
        auto progress = [this, alive, post](double fraction) {
            post([this, alive, fraction] {
                if (auto living = alive.lock(); !living || !*living)
                    return;
                state_.downloadFraction = fraction;
                state_.downloadPhase = sentences::kDownloadingWhisper;
                snapshot();
            });
        };
        const WhisperRuntime* whisper = &system_.whisper();
        background([this, whisper, progress, done = std::move(done)](std::stop_token stop) mutable {
            auto result = whisper->download(progress, stop);
            // The worker only downloads. The returned closure is what touches vad_ and the state,
            // and after a failure it leaves the detector as it was.
            return std::function<void()>([this, result, done = std::move(done)]() mutable {
                if (result && !vad_)
                    vad_ = std::make_shared<VoiceActivityDetector>(0.5);
                finishLoading(std::move(done), result);
            });
        });
        return;
    }
    // A recognizer that is already loaded ends the call without changing the state or reporting.
    if (asr_) {
        done({});
        return;
    }
    state_.loading = true;
    // The previous error is cleared so the report does not show a stale failure next to the
    // loading status.
    state_.error.clear();
    state_.status = sentences::kLoadingParakeet;
    state_.changed.notify();
    snapshot();
    bool v2 = model == "v2";
    VoiceFolders folders = system_.folders();
    background([this, folders, v2, progress = toolkitProgress(), done = std::move(done)](std::stop_token) mutable {
        // The load runs only when the download succeeded. Either failure arrives as one error
        // string, which the closure turns into a system VoiceError.
        tl::expected<std::shared_ptr<Recognizer>, std::string> loaded = downloadParakeetModels(folders, v2, progress)
            .and_then([](const fs::path& folder) { return Recognizer::load(folder); });
        return std::function<void()>([this, loaded = std::move(loaded), done = std::move(done)]() mutable {
            if (!loaded) {
                // The status keeps its loading text until the caller's
                // failure handling resets it.
                finishLoading(std::move(done), tl::make_unexpected(VoiceError::system(loaded.error())));
                return;
            }
            asr_ = *loaded;
            // A successful Parakeet load always installs a fresh detector, replacing any earlier
            // one.
            vad_ = std::make_shared<VoiceActivityDetector>(0.5);
            state_.status = sentences::kParakeetReady;
            finishLoading(std::move(done), {});
        });
    });
}

// Omni needs nothing local. Kokoro and Pocket TTS each keep their own engine, so a loaded engine
// of the chosen kind ends the call at once. Otherwise a worker downloads what is missing and
// creates the engine with the voice chosen when loading began.
void Voice::loadTTS(Done<void> done)
{
    std::string model = speechModel();
    if (model == kOmniModelId) {
        done({});
        return;
    }
    bool kokoro = model == "kokoro";
    if (kokoro ? kokoro_ != nullptr : tts_ != nullptr) {
        done({});
        return;
    }
    state_.loading = true;
    state_.error.clear();
    state_.status = kokoro ? sentences::kLoadingKokoro : sentences::kLoadingPocketTts;
    state_.changed.notify();
    snapshot();
    VoiceFolders folders = system_.folders();
    std::string chosen = voice();
    background([this, folders, kokoro, chosen, progress = toolkitProgress(), done = std::move(done)](std::stop_token) mutable {
        std::shared_ptr<KokoroSynthesizer> kokoroEngine;
        std::shared_ptr<PocketSynthesizer> pocketEngine;
        tl::expected<void, std::string> ready;
        if (kokoro) {
            // The by-reference captures reach this worker's locals, so the engine pointer is set
            // only when creation succeeds; a failed download skips creation.
            ready = downloadKokoroModels(folders, progress).and_then([&]() -> tl::expected<void, std::string> {
                auto made = KokoroSynthesizer::create(folders, chosen);
                if (!made)
                    return tl::make_unexpected(made.error());
                kokoroEngine = *made;
                return {};
            });
        } else {
            ready = ensurePocketTtsModels(folders, progress).and_then([&]() -> tl::expected<void, std::string> {
                auto made = PocketSynthesizer::create(folders, chosen);
                if (!made)
                    return tl::make_unexpected(made.error());
                pocketEngine = *made;
                return {};
            });
        }
        // Only the engine of the kind that loaded is replaced; the other one, if any, stays.
        return std::function<void()>([this, kokoro, ready, kokoroEngine, pocketEngine, done = std::move(done)]() mutable {
            if (!ready) {
                finishLoading(std::move(done), tl::make_unexpected(VoiceError::system(ready.error())));
                return;
            }
            if (kokoro)
                kokoro_ = kokoroEngine;
            else
                tts_ = pocketEngine;
            state_.status = kokoro ? sentences::kKokoroReady : sentences::kPocketTtsReady;
            finishLoading(std::move(done), {});
        });
    });
}

// Turns the store's older keys into catalog form. A stored "v2" becomes "local:parakeet-v2", and
// nothing stored gives "local:parakeet-v3". The speech model gains "local:". The voice comes from
// the Kokoro or plain speaker key, defaulting to "af_heart" or "alba". Missing switches read as
// false.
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

// Merges three voice objects. This one gives its choices, readiness, error and switches; the
// download object gives its fields, and its status while it loads; and busy flags are ORed across
// them. "downloaded" comes from installed, not from loaded engines.
json Voice::snapshotReport() const
{
    const Voice& shared = system_.shared();
    const Voice& preview = system_.preview();
    const Voice& downloads = system_.downloads();
    // Any microphone status other than authorized or not yet requested, restricted for one, is
    // reported as "denied".
    const char* microphone = "denied";
    switch (system_.peers().microphone->status()) {
    case MicrophoneStatus::Authorized: microphone = "granted"; break;
    case MicrophoneStatus::NotDetermined: microphone = "not-requested"; break;
    default: break;
    }
    json catalog = localCatalog();
    json downloaded = json::array();
    for (const auto& entry : catalog) {
        const auto& id = entry["id"].get_ref<const std::string&>();
        if (installed(id))
            downloaded.push_back(id);
    }
    const auto& accessibility = system_.peers().accessibilityTrusted;
    return {
        {"type", "voice-state"},
        {"model", transcriptionModelId()},
        {"speechModel", speechModel()},
        {"voice", voice()},
        {"voices", voices()},
        {"asrReady", asr_ != nullptr || asrDownloaded()},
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

void Voice::snapshot()
{
    system_.peers().emit(snapshotReport());
}

} // namespace mirel::notch
