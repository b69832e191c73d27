#pragma once
// The context sizes a model offers, and the one chosen for each model, kept
// by model id in "context-settings.json" at the storage root. Without a
// choice, or with one the model no longer offers, the size follows the
// machine's memory.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

class ContextSizes {
public:
    using Settings = std::map<std::string, std::int64_t>;

    explicit ContextSizes(std::filesystem::path root);

    static std::vector<std::int64_t> choices(const Model& model);
    // The size `model` runs with on a machine of `memoryGB`.
    std::int64_t size(const Model& model, double memoryGB) const;
    // The same from settings read once, for a listing of every model.
    static std::int64_t size(const Model& model, const Settings& settings, double memoryGB);
    // A missing file, or one that is not an object of integers, counts as empty.
    Settings read() const;
    // Keeps `size` for `model`; a size the model does not offer is refused.
    [[nodiscard]] tl::expected<void, std::string> save(std::int64_t size, const Model& model) const;

private:
    std::filesystem::path file_;
};

} // namespace mirel::llama
