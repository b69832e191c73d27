// The speech models of a voice object: the installed checks, loading the
// engines (downloading what is missing) and the download's progress.

#include <cmath>

#include "native/notch/Sentences.h"
#include "native/notch/voice/SpeechEngines.h"

#include <algorithm>
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch {

namespace fs = std::filesystem;
using nlohmann::json;

SpeechEngines::SpeechEngines(
    VoiceSession& session, const VoiceFolders& folders, const WhisperRuntime& whisper, MainThreadWork::Post post)
    : session_(session)
    , folders_(folders)
    , whisper_(whisper)
    , work_(std::move(post))
{
}

bool SpeechEngines::installed(const std::string& id) const
{
    const auto& folders = folders_;
    if (id == kWhisperId)
        return whisper_.installed();
    // Any "local:parakeet-" id ending in "v2" picks the v2 folder; every other such id picks the
    // v3 folder.
    if (startsWith(id, "local:parakeet-"))
        return parakeetModelsExist(folders.parakeet(id.ends_with("v2")));
    if (id == kPocketTtsId)
        return pocketTtsPresent(folders);
    // The catalog entry counts as installed only when the "af_heart" voice's files are present
    // too.
    if (id == kKokoroId)
        return kokoroPresent(folders, "af_heart");
    return false;
}

bool SpeechEngines::recognizerInstalled(const std::string& model) const
{
    if (model == kOmniModelId)
        return omniInstalled(folders_);
    if (model == kWhisperId)
        return whisper_.installed();
    // Remote models are never installed locally, so their checks are false and loads never
    // download them.
    if (startsWith(model, "remote:"))
        return false;
    // Any name not matched above, including "v3" or an unknown name, is checked against the v3
    // Parakeet folder; only exactly "v2" picks v2.
    return parakeetModelsExist(folders_.parakeet(model == "v2"));
}

bool SpeechEngines::synthesizerInstalled(const std::string& model, const std::string& voice) const
{
    if (model == kOmniModelId)
        return omniInstalled(folders_);
    if (startsWith(model, "remote:"))
        return false;
    if (model == "kokoro")
        return kokoroPresent(folders_, voice);
    // Any model that is not omni, remote or "kokoro" falls through to PocketTTS.
    return pocketTtsPresent(folders_);
}

std::optional<ModelPlace> SpeechEngines::removalPlace(const std::string& id) const
{
    const auto& folders = folders_;
    if (id == kWhisperId)
        return ModelPlace{folders.whisper, whisperLayout()};
    // Both Parakeet ids share one layout and differ only in folder.
    if (id == kParakeetV2Id || id == kParakeetV3Id)
        return ModelPlace{folders.parakeet(id == kParakeetV2Id), parakeetLayout()};
    if (id == kKokoroId)
        return ModelPlace{folders.kokoro(), kokoroLayout()};
    if (id == kPocketTtsId)
        return ModelPlace{folders.pocketTts(), pocketTtsLayout()};
    return std::nullopt;
}

void SpeechEngines::reportDownload(const ToolkitProgress& progress)
{
    // shown() is the session's live state; a load started by the session itself leaves downloadID
    // empty and gets no progress bar.
    if (shown().downloadID.empty())
        return; // a session's own download shows only its status line
    // A NaN fraction shows as 0 and an out-of-range one is clamped: 1.3 shows as 1 and -0.2 as 0.
    double fraction = std::isnan(progress.fraction) ? 0.0 : std::clamp(progress.fraction, 0.0, 1.0);
    shown().downloadFraction = fraction;
    switch (progress.phase) {
    case ToolkitProgress::Phase::Downloading: shown().downloadPhase = sentences::kDownloadingFiles; break;
    case ToolkitProgress::Phase::Compiling: shown().downloadPhase = sentences::kPreparingModel; break;
    case ToolkitProgress::Phase::Listing: shown().downloadPhase = sentences::kPreparingDownload; break;
    }
    session_.snapshot();
}

ToolkitProgressHandler SpeechEngines::toolkitProgress()
{
    // The toolkit reports from its worker thread; each report is posted so that reportDownload and
    // the state it touches run only on the main thread.
    return [this, post = work_.poster()](const ToolkitProgress& progress) {
        post([this, progress] { reportDownload(progress); });
    };
}

// Loading is cleared and a snapshot is sent before done runs, so the caller's handling already
// sees the finished state.
void SpeechEngines::finishLoading(Done done, tl::expected<void, VoiceError> result)
{
    shown().loading = false;
    shown().changed.notify();
    session_.snapshot();
    done(std::move(result));
}

void SpeechEngines::loadRecognizer(const std::string& model, Done done)
{
    if (model == kOmniModelId) {
        // The omni model transcribes remotely, so only the voice activity detector is needed, made
        // once and kept.
        if (!detector_)
            detector_ = std::make_shared<VoiceActivityDetector>(0.5);
        done({});
        return;
    }
    if (model == kWhisperId) {
        shown().loading = true;
        shown().changed.notify();
        session_.snapshot();
        // Whisper's progress also arrives off the main thread and is posted back; unlike
        // reportDownload it shows whether or not a downloadID is set.
        auto progress = [this, post = work_.poster()](double fraction) {
            post([this, fraction] {
                shown().downloadFraction = fraction;
                shown().downloadPhase = sentences::kDownloadingWhisper;
                session_.snapshot();
            });
        };
        const WhisperRuntime* whisper = &whisper_;
        // Only the Whisper download gets the stop token; it can be cancelled when the work is
        // stopped.
        work_.run([this, whisper, progress, done = std::move(done)](std::stop_token stop) mutable {
            auto result = whisper->download(progress, stop);
            return std::function<void()>([this, result, done = std::move(done)]() mutable {
                // The detector is made only on success and kept if one exists already.
                if (result && !detector_)
                    detector_ = std::make_shared<VoiceActivityDetector>(0.5);
                finishLoading(std::move(done), result);
            });
        });
        return;
    }
    // A loaded engine stands for its model only while the model's folder
    // still holds it: files removed since, or a link put in their place,
    // make the load a download again.
    if (recognizer_ && recognizerInstalled(model)) {
        done({});
        return;
    }
    // The old engine is dropped before the load starts, so a failed load leaves no engine and the
    // next call tries again.
    recognizer_.reset();
    shown().loading = true;
    shown().error.clear();
    shown().status = sentences::kLoadingParakeet;
    shown().changed.notify();
    session_.snapshot();
    bool v2 = model == "v2";
    // The worker gets its own copy of the folders rather than the shared reference.
    VoiceFolders folders = folders_;
    work_.run([this, folders, v2, progress = toolkitProgress(), done = std::move(done)](std::stop_token) mutable {
        // and_then loads the recognizer only when the download returned its folder; an error from
        // either step ends in loaded's error string.
        tl::expected<std::shared_ptr<Recognizer>, std::string> loaded = downloadParakeetModels(folders, v2, progress)
            .and_then([](const fs::path& folder) { return Recognizer::load(folder); });
        return std::function<void()>([this, loaded = std::move(loaded), done = std::move(done)]() mutable {
            if (!loaded) {
                // The status keeps its loading text until the caller's
                // failure handling resets it.
                finishLoading(std::move(done), tl::make_unexpected(VoiceError::system(loaded.error())));
                return;
            }
            recognizer_ = *loaded;
            // A fresh detector comes with every newly loaded recognizer, replacing any earlier
            // one.
            detector_ = std::make_shared<VoiceActivityDetector>(0.5);
            shown().status = sentences::kParakeetReady;
            finishLoading(std::move(done), {});
        });
    });
}

void SpeechEngines::loadSynthesizer(const std::string& model, const std::string& voice, Done done)
{
    if (model == kOmniModelId) {
        done({});
        return;
    }
    const bool kokoro = model == "kokoro";
    // Each of the two synthesizers is tracked on its own; loading Kokoro leaves a loaded PocketTTS
    // engine alone.
    const bool loaded = kokoro ? kokoro_ != nullptr : pocket_ != nullptr;
    // As for the recognizer: loaded counts only while the folder holds it.
    if (loaded && synthesizerInstalled(model, voice)) {
        done({});
        return;
    }
    if (kokoro)
        kokoro_.reset();
    else
        pocket_.reset();
    shown().loading = true;
    shown().error.clear();
    shown().status = kokoro ? sentences::kLoadingKokoro : sentences::kLoadingPocketTts;
    shown().changed.notify();
    session_.snapshot();
    VoiceFolders folders = folders_;
    std::string chosen = voice;
    work_.run([this, folders, kokoro, chosen, progress = toolkitProgress(), done = std::move(done)](std::stop_token) mutable {
        std::shared_ptr<KokoroSynthesizer> kokoroEngine;
        std::shared_ptr<PocketSynthesizer> pocketEngine;
        tl::expected<void, std::string> ready;
        if (kokoro) {
            // The engine is built only after the descriptors were written; it is kept in the outer
            // variable so the reply can install it on the main thread.
            ready = downloadKokoroModels(folders, progress).and_then([&]() -> tl::expected<void, std::string> {
                auto made = KokoroSynthesizer::create(folders, chosen);
                if (!made)
                    return tl::make_unexpected(made.error());
                kokoroEngine = *made;
                return {};
            });
        } else {
            // Unlike Kokoro, PocketTTS writes nothing when its files are already present.
            ready = ensurePocketTtsModels(folders, progress).and_then([&]() -> tl::expected<void, std::string> {
                auto made = PocketSynthesizer::create(folders, chosen);
                if (!made)
                    return tl::make_unexpected(made.error());
                pocketEngine = *made;
                return {};
            });
        }
        // Both engine pointers are captured, and only the one matching kokoro is stored.
        return std::function<void()>([this, kokoro, ready, kokoroEngine, pocketEngine, done = std::move(done)]() mutable {
            if (!ready) {
                finishLoading(std::move(done), tl::make_unexpected(VoiceError::system(ready.error())));
                return;
            }
            if (kokoro)
                kokoro_ = kokoroEngine;
            else
                pocket_ = pocketEngine;
            shown().status = kokoro ? sentences::kKokoroReady : sentences::kPocketTtsReady;
            finishLoading(std::move(done), {});
        });
    });
}

void SpeechEngines::forgetRecognizer()
{
    recognizer_.reset();
    // The detector goes with the recognizer, so the next loadRecognizer makes a new one.
    detector_.reset();
}

void SpeechEngines::forgetSynthesizers()
{
    pocket_.reset();
    kokoro_.reset();
}

void SpeechEngines::forgetModelEngines()
{
    // The detector is kept here, unlike in forgetRecognizer.
    recognizer_.reset();
    forgetSynthesizers();
}

} // namespace mirel::notch
