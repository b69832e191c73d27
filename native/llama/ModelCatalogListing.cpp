// The "status" listing: the catalog in force, rated for this machine.

#include <algorithm>

#include "common/fs/files.h"
#include "native/llama/ModelCatalog.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

// Refreshes models_ from the remote, scores it and reorders it in place, then emits one entry per
// model, so later calls to models() and find see the listing's order.
tl::expected<nlohmann::json, std::string> ModelCatalog::listing(const ModelStore& store, const ContextSizes& contexts,
    const std::function<bool(const Model&)>& loaded)
{
    if (remote_) {
        // The resolved list replaces the held models entirely.
        models_ = remote_->resolve(root_);
        // Other programs read this file; failing to write it only leaves the
        // old one. A status comes with every refresh of the menu and a write
        // waits for the disk, so an unchanged listing is not written again.
        std::filesystem::path resolved = root_ / "resolved-catalog.json";
        std::string listing = encodeModelList(models_);
        // An unreadable stored file counts as different, so it is written.
        auto written = readStoredFile(resolved);
        if (!written || *written != listing)
            (void)writeFileAtomically(resolved, listing);
    }

    // The profile is taken once, so scoring, fit and comfort all see the same figures.
    MachineProfile profile = this->profile();

    std::vector<std::pair<std::int64_t, Model>> scored;
    scored.reserve(models_.size());
    for (const auto& model : models_) {
        auto score = profile.score(model);
        // One catalog number too large fails the whole listing.
        if (!score)
            return tl::make_unexpected(score.error());
        scored.emplace_back(*score, model);
    }
    // Higher scores first; ties go by ascending id, so "a/x" precedes "b/y" at 997.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.id < b.second.id;
    });
    for (std::size_t i = 0; i < scored.size(); ++i)
        models_[i] = std::move(scored[i].second);

    std::optional<std::size_t> best;
    std::vector<bool> canDownload(models_.size());
    std::vector<bool> isInstalled(models_.size());
    for (std::size_t i = 0; i < models_.size(); ++i) {
        const Model& model = models_[i];
        // The free-space check also runs for installed models, and its failure ends the listing.
        auto fits = fitsFreeSpace(model, profile.freeBytes);
        if (!fits)
            return tl::make_unexpected(fits.error());
        isInstalled[i] = store.installed(model);
        canDownload[i] = profile.compatible(model) && *fits;
        // Because the list is sorted, the best match is the highest-scoring model that is
        // comfortable, can chat, and is installed or fits; later matches do not replace it.
        if (!best && profile.comfortable(model) && model.hasCapability("chat") && (isInstalled[i] || *fits))
            best = i;
    }

    const ContextSizes::Settings settings = contexts.read();
    nlohmann::json models = nlohmann::json::array();
    for (std::size_t i = 0; i < models_.size(); ++i) {
        const Model& model = models_[i];
        // The ordered record passes through text into plain JSON so that fields can be added and
        // removed; plain JSON keeps its keys sorted.
        nlohmann::json entry = nlohmann::json::parse(encodeModel(model).dump(-1, ' ', false,
            nlohmann::ordered_json::error_handler_t::replace));
        entry["contextSize"] = ContextSizes::size(model, settings, profile.memoryGB);
        entry["contextSizes"] = ContextSizes::choices(model);
        entry["loaded"] = loaded(model);
        // File records are left out of the status.
        entry.erase("files");
        bool recommended = profile.comfortable(model);
        entry["installed"] = static_cast<bool>(isInstalled[i]);
        entry["compatible"] = profile.compatible(model);
        entry["recommended"] = recommended;
        entry["bestMatch"] = best == i;
        entry["canDownload"] = static_cast<bool>(canDownload[i]);
        // Only the best match gets the best-fit reason; other comfortable models fit the budget,
        // and the rest need more headroom.
        entry["recommendationReason"] = best == i ? sentences::kBestFit
            : recommended                         ? sentences::kFitsMemoryBudget
                                                  : sentences::kNeedsMoreHeadroom;
        models.push_back(std::move(entry));
    }

    // With no remote the source reads "bundled", and a missing device name falls back to a fixed
    // sentence.
    return nlohmann::json{
        {"supported", profile.supported},
        {"memoryGB", profile.memoryGB},
        {"freeBytes", freeSpace()},
        {"catalogSource", remote_ ? remote_->origin() : std::string("bundled")},
        {"device", profile.deviceName.value_or(sentences::kNoDeviceName)},
        {"models", std::move(models)},
    };
}

} // namespace mirel::llama
