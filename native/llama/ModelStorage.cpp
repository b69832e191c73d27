// Runtime's storage operations: the installed test, verification, the
// structure check of the files the server loads, free space, and the
// per-model context size kept in "context-settings.json".

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/GgufLayout.h"
#include "native/llama/JsonText.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/ModelVerification.h"
#include "native/llama/OwnFiles.h"
#include "native/llama/Runtime.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

namespace {

// One JSON object in the storage root, keyed by model id, each value a context size; saveContext
// rewrites the whole file, so every model's entry shares this one file.
constexpr const char* kContextSettingsFile = "context-settings.json";

} // namespace

// A missing file, or one that is not an object of integers, counts as empty.
Runtime::ContextSettings Runtime::readContextSettings() const
{
    return readObjectOfIntegers(root_ / kContextSettingsFile);
}

// The marker must equal the revision byte for byte: as the tests show, "rev1" followed by a line
// break does not match "rev1".
bool Runtime::markedInstalled(const Model& model) const
{
    // A model that could not have been downloaded is not installed, whatever
    // its id happens to name on disk.
    if (!hasValidAddress(model))
        return false;
    auto marker = readStoredFile(modelFolder(model) / kInstalledMarker);
    return marker && *marker == model.revision;
}

// Builds on the marker: a model is installed only when every listed file also has exactly its
// recorded size.
bool Runtime::installed(const Model& model) const
{
    if (!markedInstalled(model))
        return false;
    auto folder = modelFolder(model);
    for (const auto& file : model.files) {
        std::error_code error;
        // file_size follows a symbolic link, so a linked-in file of the user's is measured at its
        // target; a missing file or a broken link sets `error` and fails the test.
        auto size = std::filesystem::file_size(folder / file.path, error);
        if (error || static_cast<std::int64_t>(size) != file.size)
            return false;
    }
    return true;
}

bool Runtime::ownModel(const Model& model) const
{
    if (!markedInstalled(model))
        return false;
    auto folder = modelFolder(model);
    // True when at least one listed file is a link; an error while checking counts as no link.
    return std::any_of(model.files.begin(), model.files.end(), [&](const ModelFile& file) {
        std::error_code error;
        return std::filesystem::is_symlink(folder / file.path, error);
    });
}

tl::expected<bool, std::string> Runtime::verify(const std::filesystem::path& file, const ModelFile& record) const
{
    return verifyModelFile(file, record);
}

tl::expected<void, std::string> Runtime::checkLoadable(const Model& model) const
{
    const auto folder = modelFolder(model);
    // The projector may be absent; its null pointer is skipped, so a model with weights alone is
    // checked on its weights only.
    for (const ModelFile* file : {model.weightsFile(), model.projectorFile()}) {
        if (!file)
            continue;
        // Cheap beside the digest just taken: the header and the tensor
        // table, a few megabytes of a file of gigabytes.
        if (auto layout = readGgufLayout(folder / file->path); !layout) {
            // The parser's detailed reason goes to stderr only; the caller gets the sentence meant
            // for the user.
            std::fprintf(stderr, "mirel-llama: %s is not a complete GGUF model: %s\n",
                (folder / file->path).c_str(), layout.error().c_str());
            return tl::make_unexpected(unloadableSentence(model, folder / file->path));
        }
    }
    return {};
}

std::string Runtime::unloadableSentence(const Model& model, const std::filesystem::path& file) const
{
    if (!ownModel(model))
        return sentences::kModelFileUnloadable;
    std::error_code error;
    // Resolves the link so the sentence names the file where it really lies; if that fails, the
    // path in the model's folder is named instead.
    auto theirs = std::filesystem::weakly_canonical(file, error);
    return sentences::ownModelFileUnloadable((error ? file : theirs).string());
}

std::int64_t Runtime::freeSpace() const
{
    // A set override wins, as the tests use with 500 GiB; otherwise the volume's free bytes, with
    // an unknown value read as 0.
    if (auto overridden = hardware().freeBytesOverride)
        return *overridden;
    return freeBytesOfVolume(root_).value_or(0);
}

std::vector<std::int64_t> Runtime::contextChoices(const Model& model) const
{
    // With no maximum, 4096 and 8192 are offered; with a maximum below 4096, nothing. Otherwise
    // 4096 plus each larger size not above the maximum, so 20000 gives 4096, 8192, 16384.
    if (!model.maxContext)
        return {4096, 8192};
    if (*model.maxContext < 4096)
        return {};
    std::vector<std::int64_t> choices{4096};
    for (std::int64_t size : {8192, 16384, 32768, 65536}) {
        if (size <= *model.maxContext)
            choices.push_back(size);
    }
    return choices;
}

std::int64_t Runtime::contextSize(const Model& model) const
{
    return contextSize(model, readContextSettings(), profile().memoryGB);
}

std::int64_t Runtime::contextSize(const Model& model, const ContextSettings& settings, double memoryGB) const
{
    // Memory caps the default: 16 GiB gives a cap of 8192, so a model with no maximum falls back
    // to min(8192, 8192) = 8192.
    std::int64_t cap = memoryGB < 12 ? 4096 : memoryGB < 24 ? 8192 : 16384;
    std::int64_t fallback = std::min(model.maxContext.value_or(8192), cap);

    auto stored = settings.find(model.id);
    std::int64_t wanted = stored != settings.end() ? stored->second : fallback;
    auto choices = contextChoices(model);
    // A stored size is used only while the model still offers it; otherwise the largest choice not
    // above the fallback. With no choices, as with a maximum of 2048, best stays 0 and 4096 is
    // returned.
    if (std::find(choices.begin(), choices.end(), wanted) != choices.end())
        return wanted;
    std::int64_t best = 0;
    for (std::int64_t choice : choices) {
        if (choice <= fallback)
            best = std::max(best, choice);
    }
    return best > 0 ? best : 4096;
}

tl::expected<void, std::string> Runtime::saveContext(std::int64_t size, const Model& model)
{
    auto choices = contextChoices(model);
    // An unoffered size is refused before the file is read or written, so a refusal leaves the
    // disk untouched.
    if (std::find(choices.begin(), choices.end(), size) == choices.end())
        return tl::make_unexpected(std::string(sentences::kChooseSupportedContextSize));
    // Read, change one entry, write back: other models' sizes are kept, but a damaged file reads
    // as empty, so its entries are lost at this save.
    auto settings = readContextSettings();
    settings[model.id] = size;
    nlohmann::json object(settings);
    return writeFileAtomically(root_ / kContextSettingsFile, toCompactJson(object));
}

} // namespace mirel::llama
