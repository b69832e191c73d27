/*
 * Builds the set of voice model folders, either from the platform's data folders or under one test
 * root, and decides whether the omni model and Kokoro count as installed. The omni check reads a
 * JSON catalog, finds the omni entry, compares the folder's ".installed" marker with the entry's
 * revision, and then requires every listed file to have exactly its listed size. The Kokoro check
 * asks `modelHoldsFile` for the three model files and then for the chosen voice's file.
 */
#include "native/notch/voice/VoiceFolders.h"

#include <nlohmann/json.hpp>

#include "common/fs/files.h"
#include "common/paths/paths.h"
#include "native/notch/WidgetResources.h"
#include "native/notch/voice/ModelFolder.h"
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {

namespace fs = std::filesystem;

std::optional<VoiceFolders> VoiceFolders::standard()
{
    auto mirel = mirel::paths::dataDirectory("Mirel");
    auto desktop = mirel::paths::dataDirectory("com.mirel.desktop");
    // If either data folder is unknown, no folders are returned at all.
    if (!mirel || !desktop)
        return std::nullopt;
    VoiceFolders folders;
    folders.whisper = *mirel / "Models" / "whisper-base";
    folders.toolkitModels = *mirel / "SpeechToolkit" / "Models";
    folders.toolkitCache = *mirel / "SpeechToolkit" / "Cache";
    folders.desktopModels = *desktop / "models";
    // When the executable's folder is unknown, `program` and `resources` stay empty but the data
    // folders are still returned.
    if (auto program = mirel::paths::executableDirectory()) {
        folders.program = *program;
        folders.resources = widgetResourceFolder(*program);
    }
    return folders;
}

VoiceFolders VoiceFolders::under(const fs::path& root)
{
    VoiceFolders folders;
    // The layout under the root mirrors `standard()`, with the two data folders under "data", so
    // tests can reach every path from one root.
    folders.whisper = root / "data/Mirel/Models/whisper-base";
    folders.toolkitModels = root / "data/Mirel/SpeechToolkit/Models";
    folders.toolkitCache = root / "data/Mirel/SpeechToolkit/Cache";
    folders.desktopModels = root / "data/com.mirel.desktop/models";
    folders.resources = root / "resources";
    folders.program = root / "bin";
    return folders;
}

fs::path VoiceFolders::parakeet(bool v2) const
{
    return toolkitModels / (v2 ? "parakeet-tdt-0.6b-v2" : "parakeet-tdt-0.6b-v3");
}

namespace {

bool fileOfSize(const fs::path& file, std::uint64_t size)
{
    // The `error_code` overload does not throw, so a missing or unreadable file simply fails the
    // check; the size must match exactly.
    std::error_code error;
    auto found = fs::file_size(file, error);
    return !error && found == size;
}

} // namespace

bool omniInstalled(const VoiceFolders& folders)
{
    // An unreadable catalog falls back to ours; one that reads but does not
    // parse counts as not installed, as the service would not use it either.
    std::optional<std::string> text;
    if (auto read = mirel::readWholeFile(folders.desktopModels / "resolved-catalog.json"))
        text = std::move(*read);
    else if (auto bundled = mirel::readWholeFile(folders.resources / "local-models.json"))
        text = std::move(*bundled);
    if (!text)
        return false;
    // With exceptions turned off, a parse error yields a discarded value, which is not an array,
    // so broken text counts as not installed.
    auto catalog = nlohmann::json::parse(*text, nullptr, false);
    if (!catalog.is_array())
        return false;
    const nlohmann::json* model = nullptr;
    // The loop goes on after the first match so that a non-object entry anywhere rejects the whole
    // catalog; when several entries share the omni id, the first one is used.
    for (const auto& entry : catalog) {
        if (!entry.is_object())
            return false;
        if (!model) {
            auto id = entry.find("id");
            if (id != entry.end() && id->is_string() && id->get<std::string>() == kOmniModelId)
                model = &entry;
        }
    }
    if (!model)
        return false;
    auto revision = model->find("revision");
    auto files = model->find("files");
    if (revision == model->end() || !revision->is_string() || files == model->end() || !files->is_array())
        return false;
    // Every file entry must be an object before the marker is read at all.
    for (const auto& file : *files) {
        if (!file.is_object())
            return false;
    }
    fs::path folder = folders.desktopModels / "LiquidAI--LFM3-Omni-2B-GGUF";
    auto installed = mirel::readWholeFile(folder / ".installed");
    // The marker must equal the revision byte for byte, so a marker of "r1\n" does not match the
    // revision "r1".
    if (!installed || *installed != revision->get<std::string>())
        return false;
    for (const auto& file : *files) {
        auto path = file.find("path");
        auto size = file.find("size");
        if (path == file.end() || !path->is_string())
            return false;
        const auto& name = path->get_ref<const std::string&>();
        // A name containing '/' or ".." is rejected, so each listed file must sit directly in the
        // model folder.
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
            return false;
        if (size == file.end() || !size->is_number())
            return false;
        // A size stored as a floating-point number is truncated, so 5.9 is checked as 5 bytes.
        std::int64_t bytes = size->is_number_float() ? static_cast<std::int64_t>(size->get<double>())
                                                     : size->get<std::int64_t>();
        // A size of zero or less rejects the model before any file is looked at.
        if (bytes <= 0 || !fileOfSize(folder / name, static_cast<std::uint64_t>(bytes)))
            return false;
    }
    return true;
}

bool kokoroPresent(const VoiceFolders& folders, const std::string& voice)
{
    const fs::path folder = folders.kokoro();
    for (const char* file : kKokoroModelFiles) {
        if (!modelHoldsFile(folder, file))
            return false;
    }
    // The voice name goes straight into the path, so each voice is present only when its own
    // "voices/<voice>.json" exists.
    return modelHoldsFile(folder, "voices/" + voice + ".json");
}

} // namespace mirel::notch
