#pragma once
// The catalog in force and how its models fit this machine: the shipped or
// fetched list of models, the machine's measurement (or the test profile)
// and the free space of the storage volume, and the "status" listing that
// rates each model for both.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/llama/ContextSizes.h"
#include "native/llama/Hardware.h"
#include "native/llama/MachineProfile.h"
#include "native/llama/Model.h"
#include "native/llama/ModelStore.h"
#include "native/llama/RemoteCatalog.h"

namespace mirel::llama {

class ModelCatalog {
public:
    ModelCatalog(std::filesystem::path root, std::vector<Model> models);

    const std::vector<Model>& models() const { return models_; }
    void setModels(std::vector<Model> models) { models_ = std::move(models); }
    void setRemote(std::unique_ptr<RemoteCatalog> remote) { remote_ = std::move(remote); }
    RemoteCatalog* remote() const { return remote_.get(); }

    // A copy of the entry for `id`: a later listing may reorder the catalog.
    std::optional<Model> find(const std::string& id) const;
    // Every entry for the model that the known catalogs hold, its own first.
    std::vector<Model> entriesOf(const Model& model) const;

    // The machine, measured once (or the test profile); tests may replace it.
    const Hardware& hardware() const { return hardwareOverride_ ? *hardwareOverride_ : currentHardware(); }
    void setHardware(Hardware hardware) { hardwareOverride_ = std::move(hardware); }
    std::int64_t freeSpace() const;
    MachineProfile profile() const { return MachineProfile::from(hardware(), freeSpace()); }

    // The "status" listing: the catalog, fetched again where it has a
    // source, ordered best first for this machine, each model with what is
    // on disk (`store`), its context sizes and whether `loaded` holds it.
    [[nodiscard]] tl::expected<nlohmann::json, std::string> listing(const ModelStore& store,
        const ContextSizes& contexts, const std::function<bool(const Model&)>& loaded);

private:
    std::filesystem::path root_;
    std::vector<Model> models_;
    std::unique_ptr<RemoteCatalog> remote_;
    std::optional<Hardware> hardwareOverride_;
};

} // namespace mirel::llama
