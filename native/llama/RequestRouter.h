#pragma once
// The request router of mirel-llama, the service's runtime: one instance
// for the whole run, fed one decoded request at a time by the service frame.
// It owns the parts (the catalog and its fit, the models on disk, their
// context sizes, the inference server) and routes each request to them;
// downloads run through ModelDownload.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "native/llama/ContextSizes.h"
#include "native/llama/InferenceServer.h"
#include "native/llama/Model.h"
#include "native/llama/ModelCatalog.h"
#include "native/llama/ModelStore.h"
#include "native/llama/Request.h"

namespace mirel::llama {

class RequestRouter {
public:
    using Result = tl::expected<nlohmann::json, std::string>;

    RequestRouter(std::filesystem::path root, std::vector<Model> catalog);
    RequestRouter(const RequestRouter&) = delete;
    RequestRouter& operator=(const RequestRouter&) = delete;

    // The value of the reply's "result", or the sentence of its "error".
    [[nodiscard]] Result handle(const Request& request);

    // The catalog in force, the machine and the fit of one to the other.
    ModelCatalog& catalog() { return catalog_; }
    // The running inference server; releasing the router asks it to end.
    InferenceServer& server() { return server_; }

private:
    // The size the server runs `model` with on this machine.
    std::int64_t contextSize(const Model& model) const;
    [[nodiscard]] Result context(const Request& request, const Model& model);
    [[nodiscard]] Result remove(const Model& model);
    [[nodiscard]] Result serve(const Request& request, const Model& model);
    [[nodiscard]] Result chat(const Request& request, const Model& model);
    [[nodiscard]] Result speech(const Request& request);
    [[nodiscard]] Result transcribe(const Request& request);

    ModelStore store_;
    ContextSizes contexts_;
    ModelCatalog catalog_;
    // Last: it refers to the store, and ends before it.
    InferenceServer server_;
};

} // namespace mirel::llama
