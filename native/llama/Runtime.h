#pragma once
// The request handler of mirel-llama: one instance for the whole run, fed
// one decoded request at a time by the service frame.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/http/http_client.h"
#include "common/process/file_descriptor.h"
#include "common/process/process.h"
#include "native/llama/ContextSizes.h"
#include "native/llama/ModelCatalog.h"
#include "native/llama/Model.h"
#include "native/llama/ModelStore.h"
#include "native/llama/OwnFiles.h"
#include "native/llama/Request.h"
#include "native/llama/ServerWatch.h"

namespace mirel::llama {

class Runtime {
public:
    using Result = tl::expected<nlohmann::json, std::string>;

    Runtime(std::filesystem::path root, std::vector<Model> catalog);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The value of the reply's "result", or the sentence of its "error".
    [[nodiscard]] Result handle(const Request& request);

    // The size the server runs `model` with on this machine.
    std::int64_t contextSize(const Model& model) const;
    const ModelStore& store() const { return store_; }

    // The catalog in force, the machine and the fit of one to the other.
    ModelCatalog& catalog() { return catalog_; }
    const ModelCatalog& catalog() const { return catalog_; }

    // Inference server: started for one model at a time, ready once it
    // answers "/v1/models" from a socket of its own.
    [[nodiscard]] tl::expected<void, std::string> startServer(const Model& model, const std::filesystem::path& folder);
    void stopServer();
    // Becomes readable when the running server ends, so that the request
    // loop can wait for its next line and the server's end together; -1
    // without a server. Owned by the runtime.
    int serverEndDescriptor() const;
    // Reaps a server that has ended (the next request starts a fresh one).
    void reapEndedServer();
    // One request to the server with the run's bearer token: a GET without
    // a payload, else a POST of it as JSON. Any status is an answer; only
    // a failed exchange (no connection, a reply over `maxReplyBytes`) fails,
    // always in a sentence of ours: the server ended during it, stopped
    // answering (then it is killed), took too long, or the connection broke.
    [[nodiscard]] tl::expected<http::Response, std::string> exchange(const std::string& path,
        const std::optional<nlohmann::json>& payload, std::size_t maxReplyBytes = kMaxReplyBytes,
        const char* tooLargeMessage = nullptr);
    // The same, where a non-200 answer fails with the server's message (the
    // capacity sentence for an overflowing context).
    [[nodiscard]] tl::expected<http::Response, std::string> sendData(const std::string& path,
        const std::optional<nlohmann::json>& payload, std::size_t maxReplyBytes = kMaxReplyBytes,
        const char* tooLargeMessage = nullptr);
    // The same, with the reply parsed as a JSON object.
    [[nodiscard]] tl::expected<nlohmann::json, std::string> send(const std::string& path, const nlohmann::json& payload);
    static constexpr std::size_t kMaxReplyBytes = 64u << 20;

    // The server program is looked for here (default: our executable's folder).
    const std::filesystem::path& serverFolder() const;
    void setServerFolder(std::filesystem::path folder) { serverFolder_ = std::move(folder); }
    // How often and how long readiness is polled; tests shorten it.
    struct Readiness {
        int attempts = 600;
        std::chrono::milliseconds pause{200};
    };
    void setReadiness(Readiness readiness) { readiness_ = readiness; }
    // Where the server's port comes from (default: reserveLoopbackPort);
    // tests hand out a port they have already taken.
    using PortReserver = std::function<tl::expected<int, std::string>()>;
    void setPortReserver(PortReserver reserve) { reservePort_ = std::move(reserve); }
    const std::optional<std::string>& loaded() const { return loaded_; }
    bool hasServer() const { return server_.has_value(); }
    const std::string& endpoint() const { return endpoint_; }

    const std::filesystem::path& root() const { return store_.root(); }
    // Made at its first use, once per run: a run that never starts a
    // server starts without the random generator.
    const std::string& token() const;

private:
    [[nodiscard]] Result context(const Request& request, const Model& model);
    [[nodiscard]] Result remove(const Model& model);
    [[nodiscard]] Result serve(const Request& request, const Model& model);
    // After a failed exchange: whether the server has ended (then it is
    // reaped), waiting a moment for an end that the lost connection foretells.
    bool serverEndedDuringExchange();
    // The sentence of an exchange that failed with `failure`.
    std::string exchangeFailure(const http::TransferFailure& failure, bool serverSilent);
    // Ends a server that no longer answers: SIGKILL (a second SIGTERM can
    // hang the real server), then reaped.
    void killServer();
    // Clears the server's record once it has ended.
    void forgetServer();
    // One readiness poll: ready is "/v1/models" answered with 200 and a
    // JSON object, loading the 503 the server answers while it loads the
    // model; given up on `stop`.
    enum class PollAnswer { Ready, Loading, NotYet };
    PollAnswer pollReadiness(std::stop_token stop);
    bool serverReadyFor(const Model& model);
    [[nodiscard]] Result chat(const Request& request, const Model& model);
    [[nodiscard]] Result speech(const Request& request);
    [[nodiscard]] Result transcribe(const Request& request);

    ModelStore store_;
    ContextSizes contexts_;
    ModelCatalog catalog_;
    std::optional<std::string> loaded_;
    std::optional<Process> server_;
    std::optional<FileDescriptor> serverEnd_;
    std::string endpoint_;
    mutable std::once_flag tokenMade_;
    mutable std::string token_;
    mutable std::filesystem::path serverFolder_;
    Readiness readiness_;
    // How the server is watched while a request waits on it.
    WatchTiming watchTiming_ = watchTiming();
    PortReserver reservePort_;
};

} // namespace mirel::llama
