#pragma once
// Where the voice models live and when each counts as installed. Only file
// existence, sizes and short marker texts are read, so the checks are cheap
// enough to run on every voice-state report.

#include <filesystem>
#include <optional>
#include <string>

namespace mirel::notch {

struct VoiceFolders {
    // The Whisper model folder ("Mirel/Models/whisper-base" of the data folder).
    std::filesystem::path whisper;
    // The speech toolkit's default models folder (one subfolder per repository).
    std::filesystem::path toolkitModels;
    // The speech toolkit's model cache ("kokoro", "pocket-tts").
    std::filesystem::path toolkitCache;
    // The desktop's models folder, kept by mirel-llama; read only.
    std::filesystem::path desktopModels;
    // The widget's resource folder ("local-models.json").
    std::filesystem::path resources;
    // The folder of the running program, where whisper-cli is delivered.
    std::filesystem::path program;

    // The folders of this user and this installation; none when the home
    // folder is unknown.
    static std::optional<VoiceFolders> standard();
    // Every folder under one root, for tests.
    static VoiceFolders under(const std::filesystem::path& root);

    std::filesystem::path kokoro() const { return toolkitCache / "kokoro"; }
    std::filesystem::path pocketTts() const { return toolkitCache / "pocket-tts"; }
    // The default models folder of the Parakeet TDT v2 or v3 repository.
    std::filesystem::path parakeet(bool v2) const;
};

// The desktop's omni model is fully installed: its ".installed" names the
// catalog's revision and every listed file has its size. The catalog is the
// service's "resolved-catalog.json", else our bundle's "local-models.json".
bool omniInstalled(const VoiceFolders& folders);

// The three Kokoro model files and voices/<voice>.json are in Kokoro's
// folder as it stands now (see modelFileSize).
bool kokoroPresent(const VoiceFolders& folders, const std::string& voice);

} // namespace mirel::notch
