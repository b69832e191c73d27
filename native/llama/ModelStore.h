#pragma once
// The models on disk: each model's folder below the storage root, whether
// it is installed, whether it holds the user's own weights, and whether the
// files the inference server is given are whole.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

class ModelStore {
public:
    explicit ModelStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path modelFolder(const Model& model) const { return root_ / model.folderName(); }
    // Marked installed at the model's revision, with every file at its size.
    bool installed(const Model& model) const;
    // The user's own weights, linked in by scripts/use-own-model.sh: the
    // model was installed and one of its files is a symbolic link (a
    // download never makes one).
    bool ownModel(const Model& model) const;
    // Whether the files the server is given for `model` (its weights and
    // its projector) are complete GGUF files; otherwise the sentence that
    // says the file could not be loaded, and what to do.
    [[nodiscard]] tl::expected<void, std::string> checkLoadable(const Model& model) const;
    // That sentence for `file` of `model`: a file of the user's own is
    // named where it lies, behind the link to it.
    std::string unloadableSentence(const Model& model, const std::filesystem::path& file) const;

private:
    // Whether the model's folder is marked installed at the model's revision
    // (".installed"), whatever its files are.
    bool markedInstalled(const Model& model) const;

    std::filesystem::path root_;
};

} // namespace mirel::llama
