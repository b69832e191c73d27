/*
 * Holds the catalog's models and storage root, and answers lookups over them and the free space of
 * the storage volume.
 */
#include "native/llama/ModelCatalog.h"

#include <algorithm>
#include <iterator>

namespace mirel::llama {

ModelCatalog::ModelCatalog(std::filesystem::path root, std::vector<Model> models)
    : root_(std::move(root))
    , models_(std::move(models))
{
}

std::optional<Model> ModelCatalog::find(const std::string& id) const
{
    // The first entry with the id wins.
    auto found = std::find_if(models_.begin(), models_.end(), [&](const Model& model) { return model.id == id; });
    if (found == models_.end())
        return std::nullopt;
    return *found;
}

std::vector<Model> ModelCatalog::entriesOf(const Model& model) const
{
    // The model's own entry comes first, followed by the remote's entries with no duplicates
    // removed.
    std::vector<Model> entries{model};
    if (remote_) {
        auto known = remote_->knownEntriesOf(model.id);
        std::move(known.begin(), known.end(), std::back_inserter(entries));
    }
    return entries;
}

std::int64_t ModelCatalog::freeSpace() const
{
    // A test override replaces the measurement; an unreadable volume counts as 0 free bytes, which
    // fitsFreeSpace treats as no room.
    if (auto overridden = hardware().freeBytesOverride)
        return *overridden;
    return freeBytesOfVolume(root_).value_or(0);
}

} // namespace mirel::llama
