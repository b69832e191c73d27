#pragma once
// The inference server's life: started for one model at a time, ready once
// it answers "/v1/models" from a socket of its own, watched while a request
// waits on it, and stopped, killed or reaped as it ends. Every exchange with
// it goes through here, with the run's bearer token.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/http/http_client.h"
#include "common/process/file_descriptor.h"
#include "common/process/process.h"
#include "native/llama/Model.h"
#include "native/llama/ModelStore.h"
#include "native/llama/ServerWatch.h"

namespace mirel::llama {

class InferenceServer {
public:
    // `store` names a model file that the server could not load.
    explicit InferenceServer(const ModelStore& store);
    // Asks a running server to end, and waits for it: once the service has
    // exited, the parent-death signal (SIGKILL) would cut its shutdown short.
    ~InferenceServer();
    InferenceServer(const InferenceServer&) = delete;
    InferenceServer& operator=(const InferenceServer&) = delete;

    // Starts the server for `model`, whose files lie in `folder`, with a
    // context of `contextSize`, and waits until it is ready.
    [[nodiscard]] tl::expected<void, std::string> start(const Model& model, const std::filesystem::path& folder,
        std::int64_t contextSize);
    void stop();
    // Whether the running server holds `model`.
    bool readyFor(const Model& model);
    // Becomes readable when the running server ends, so that the request
    // loop can wait for its next line and the server's end together; -1
    // without a server. Owned here.
    int endDescriptor() const;
    // Reaps a server that has ended (the next request starts a fresh one).
    void reapEnded();

    // One request to the server: a GET without a payload, else a POST of it
    // as JSON. Any status is an answer; only a failed exchange (no
    // connection, a reply over `maxReplyBytes`) fails, always in a sentence
    // of ours: the server ended during it, stopped answering (then it is
    // killed), took too long, or the connection broke.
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
    const std::filesystem::path& programFolder() const;
    void setProgramFolder(std::filesystem::path folder) { programFolder_ = std::move(folder); }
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
    bool running() const { return process_.has_value(); }
    const std::string& endpoint() const { return endpoint_; }
    // Made at its first use, once per run: a run that never starts a
    // server starts without the random generator.
    const std::string& token() const;

private:
    // After a failed exchange: whether the server has ended (then it is
    // reaped), waiting a moment for an end that the lost connection foretells.
    bool endedDuringExchange();
    // The sentence of an exchange that failed with `failure`.
    std::string exchangeFailure(const http::TransferFailure& failure, bool serverSilent);
    // Ends a server that no longer answers: SIGKILL (a second SIGTERM can
    // hang the real server), then reaped.
    void kill();
    // Clears the server's record once it has ended.
    void forget();
    // One readiness poll: ready is "/v1/models" answered with 200 and a
    // JSON object, loading the 503 the server answers while it loads the
    // model; given up on `stop`.
    enum class PollAnswer { Ready, Loading, NotYet };
    PollAnswer pollReadiness(std::stop_token stop);

    const ModelStore& store_;
    std::optional<std::string> loaded_;
    std::optional<Process> process_;
    std::optional<FileDescriptor> end_;
    std::string endpoint_;
    mutable std::once_flag tokenMade_;
    mutable std::string token_;
    mutable std::filesystem::path programFolder_;
    Readiness readiness_;
    // How the server is watched while a request waits on it.
    WatchTiming watchTiming_ = watchTiming();
    PortReserver reservePort_;
};

} // namespace mirel::llama
