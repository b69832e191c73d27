#pragma once
// The on-device speech toolkit behind the voice objects. No recognizer or
// synthesizer of useful quality can be written here, so the toolkit stands
// on two Debian packages that ship their own models: pocketsphinx (with its
// packaged US English model) is the recognizer of both Parakeet versions,
// and espeak-ng is the voice of Kokoro and PocketTTS. "Downloading" a model
// therefore fetches nothing: it copies the packaged recognizer model, or
// writes small descriptors under the file names the installed checks look
// for, into the toolkit's folders. Each model's folder is one of Mirel's
// (ModelFolder): nothing in a folder that Mirel did not make is replaced,
// and no link below the toolkit's folders is followed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/notch/voice/ModelFolder.h"
#include "native/notch/voice/VoiceFolders.h"

namespace mirel::notch {

struct ToolkitProgress {
    enum class Phase { Downloading, Compiling, Listing };
    double fraction = 0; // of the whole download, may leave 0…1
    Phase phase = Phase::Listing;
};
using ToolkitProgressHandler = std::function<void(const ToolkitProgress&)>;

// --- Parakeet (recognition) ---

// The models of that version are in `folder` as it stands now
// (modelFileSize).
bool parakeetModelsExist(const std::filesystem::path& folder);
// What Mirel places in a Parakeet version's folder.
const ModelLayout& parakeetLayout();
// Installs the packaged model into the version's default folder (not forced:
// an installed model stays as it is) and returns that folder.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> downloadParakeetModels(
    const VoiceFolders& folders, bool v2, const ToolkitProgressHandler& progress);

class Recognizer {
public:
    ~Recognizer();
    // Loads the models of `folder` into a new decoder.
    [[nodiscard]] static tl::expected<std::shared_ptr<Recognizer>, std::string> load(const std::filesystem::path& folder);
    // 32-bit float samples at 16 kHz, one channel; each call starts from a
    // fresh utterance. Safe from any thread, one call at a time.
    std::string transcribe(std::span<const float> samples);

private:
    struct Decoder;
    explicit Recognizer(std::unique_ptr<Decoder> decoder);
    std::mutex lock_;
    std::unique_ptr<Decoder> decoder_;
};

// --- Speech (Kokoro and PocketTTS on espeak-ng) ---

// The PocketTTS files whose presence in its folder (modelFileSize) makes
// the model installed.
const std::set<std::string>& requiredPocketTtsFiles();
bool pocketTtsPresent(const VoiceFolders& folders);

// What Mirel places in the Kokoro and PocketTTS folders.
const ModelLayout& kokoroLayout();
const ModelLayout& pocketTtsLayout();
// Writes the Kokoro files and every voice's descriptor.
[[nodiscard]] tl::expected<void, std::string> downloadKokoroModels(const VoiceFolders& folders, const ToolkitProgressHandler& progress);
[[nodiscard]] tl::expected<void, std::string> ensurePocketTtsModels(const VoiceFolders& folders, const ToolkitProgressHandler& progress);

// All espeak-ng calls of the process run one after another on one worker:
// the library has a single, process-wide synthesizer.
class KokoroSynthesizer {
public:
    [[nodiscard]] static tl::expected<std::shared_ptr<KokoroSynthesizer>, std::string> create(
        const VoiceFolders& folders, const std::string& defaultVoice);
    // A PCM 16-bit mono RIFF/WAVE file at 24,000 Hz.
    [[nodiscard]] tl::expected<std::string, std::string> synthesize(const std::string& text, const std::string& voice) const;
    const std::string& defaultVoice() const { return voice_; }

private:
    explicit KokoroSynthesizer(std::string voice) : voice_(std::move(voice)) {}
    std::string voice_;
};

class PocketSynthesizer {
public:
    [[nodiscard]] static tl::expected<std::shared_ptr<PocketSynthesizer>, std::string> create(
        const VoiceFolders& folders, const std::string& defaultVoice);
    // Streams float frames at 24,000 Hz, one channel, as they are made.
    [[nodiscard]] tl::expected<void, std::string> synthesize(const std::string& text, const std::string& voice,
        const std::function<void(std::span<const float>)>& frames) const;
    const std::string& defaultVoice() const { return voice_; }

private:
    explicit PocketSynthesizer(std::string voice) : voice_(std::move(voice)) {}
    std::string voice_;
};

// Linear resampling of 16-bit samples, e.g. 22,050 → 24,000 Hz.
std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, int fromRate, int toRate);

} // namespace mirel::notch
