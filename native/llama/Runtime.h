#pragma once
// The request handler of mirel-llama: one instance for the whole run, fed
// one decoded request at a time by the service frame.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/process/process.h"
#include "native/llama/MacProfile.h"
#include "native/llama/Model.h"
#include "native/llama/RemoteCatalog.h"
#include "native/llama/Request.h"

namespace mirel::llama {

class Runtime {
public:
    using Result = tl::expected<nlohmann::json, std::string>;

    Runtime(std::filesystem::path root, std::vector<Model> catalog);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The value of the reply's "result", or the sentence of its "error".
    Result handle(const Request& request);

    // Model storage.
    bool installed(const Model& model) const;
    tl::expected<bool, std::string> verify(const std::filesystem::path& file, const ModelFile& record) const;
    std::int64_t freeSpace() const;
    std::vector<std::int64_t> contextChoices(const Model& model) const;
    std::int64_t contextSize(const Model& model) const;
    tl::expected<void, std::string> saveContext(std::int64_t size, const Model& model);
    std::filesystem::path modelFolder(const Model& model) const { return root_ / model.folderName(); }

    // The machine, measured once (or the test profile); tests may replace it.
    const Hardware& hardware() const { return hardwareOverride_ ? *hardwareOverride_ : currentHardware(); }
    void setHardware(Hardware hardware) { hardwareOverride_ = std::move(hardware); }
    MacProfile profile() const { return MacProfile::from(hardware(), freeSpace()); }

    // Inference server.
    void stopServer();

    const std::filesystem::path& root() const { return root_; }
    const std::vector<Model>& catalog() const { return catalog_; }
    void setCatalog(std::vector<Model> catalog) { catalog_ = std::move(catalog); }
    void setRemoteCatalog(std::unique_ptr<RemoteCatalog> remote) { remoteCatalog_ = std::move(remote); }
    RemoteCatalog* remoteCatalog() const { return remoteCatalog_.get(); }
    const std::string& token() const { return token_; }

private:
    // Context sizes chosen per model id, from "context-settings.json".
    using ContextSettings = std::map<std::string, std::int64_t>;
    ContextSettings readContextSettings() const;
    std::int64_t contextSize(const Model& model, const ContextSettings& settings, double memoryGB) const;

    Result status();
    Result context(const Request& request, const Model& model);
    Result remove(const Model& model);
    Result download(const Model& model);
    Result serve(const Request& request, const Model& model);
    bool serverReadyFor(const Model& model);

    std::filesystem::path root_;
    std::vector<Model> catalog_;
    std::unique_ptr<RemoteCatalog> remoteCatalog_;
    std::optional<std::string> loaded_;
    std::optional<Process> server_;
    std::string endpoint_;
    std::string token_;
    std::optional<Hardware> hardwareOverride_;
};

} // namespace mirel::llama
