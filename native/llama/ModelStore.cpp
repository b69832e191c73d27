/*
 * Answers questions about models kept below one storage root, reading the disk afresh on every
 * call and keeping no state but the root. markedInstalled is the common first test: installed adds
 * a size check of every file, and ownModel adds a search for a linked file. checkLoadable parses
 * the GGUF layout of the weights and the projector; on failure it asks unloadableSentence, which
 * uses ownModel to decide whether the sentence names the user's file behind its link.
 */
#include "native/llama/ModelStore.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "native/llama/GgufLayout.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/OwnFiles.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

ModelStore::ModelStore(std::filesystem::path root)
    : root_(std::move(root))
{
}

bool ModelStore::markedInstalled(const Model& model) const
{
    // A model that could not have been downloaded is not installed, whatever
    // its id happens to name on disk.
    if (!hasValidAddress(model))
        return false;
    auto marker = readStoredFile(modelFolder(model) / kInstalledMarker);
    return marker && *marker == model.revision;
}

bool ModelStore::installed(const Model& model) const
{
    if (!markedInstalled(model))
        return false;
    auto folder = modelFolder(model);
    for (const auto& file : model.files) {
        std::error_code error;
        // Follows links, so the user's linked weights are measured at their target.
        auto size = std::filesystem::file_size(folder / file.path, error);
        if (error || static_cast<std::int64_t>(size) != file.size)
            return false;
    }
    return true;
}

bool ModelStore::ownModel(const Model& model) const
{
    if (!markedInstalled(model))
        return false;
    auto folder = modelFolder(model);
    return std::any_of(model.files.begin(), model.files.end(), [&](const ModelFile& file) {
        std::error_code error;
        return std::filesystem::is_symlink(folder / file.path, error);
    });
}

tl::expected<void, std::string> ModelStore::checkLoadable(const Model& model) const
{
    const auto folder = modelFolder(model);
    for (const ModelFile* file : {model.weightsFile(), model.projectorFile()}) {
        if (!file)
            continue;
        // Cheap beside the digest just taken: the header and the tensor
        // table, a few megabytes of a file of gigabytes.
        if (auto layout = readGgufLayout(folder / file->path); !layout) {
            // The parse reason goes only to stderr; the caller gets the user's sentence.
            std::fprintf(stderr, "mirel-llama: %s is not a complete GGUF model: %s\n",
                (folder / file->path).c_str(), layout.error().c_str());
            return tl::make_unexpected(unloadableSentence(model, folder / file->path));
        }
    }
    return {};
}

std::string ModelStore::unloadableSentence(const Model& model, const std::filesystem::path& file) const
{
    if (!ownModel(model))
        return sentences::kModelFileUnloadable;
    std::error_code error;
    // Names the link's target; on error, the path as given.
    auto theirs = std::filesystem::weakly_canonical(file, error);
    return sentences::ownModelFileUnloadable((error ? file : theirs).string());
}

} // namespace mirel::llama
