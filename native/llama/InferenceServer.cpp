#include "native/llama/InferenceServer.h"

#include <unistd.h>

#include "common/crypto/random.h"
#include "common/http/http_client.h"
#include "common/json/json_lines.h"
#include "native/llama/JsonText.h"
#include "native/llama/ListenerOwner.h"
#include "native/llama/Sentences.h"
#include "native/llama/ServerCommand.h"
#include "native/llama/ServerReply.h"

namespace mirel::llama {

namespace {

using namespace std::chrono_literals;

// A server that ignores SIGTERM must not hold the service forever.
constexpr auto kStopGrace = 10s;
// A killed server's connections close as it ends; the moment between that
// and the end its parent can see is short, but not nothing on a busy machine.
constexpr auto kEndAfterLostConnection = 2s;

http::Request localRequest(std::string url, std::size_t maxReplyBytes, const char* tooLargeMessage)
{
    http::Request request;
    request.url = std::move(url);
    request.useProxy = false;
    request.lowSpeedTime = 300s; // the longest wait without any data from the server
    // Replies are read whole, so their size is capped.
    request.maxBodyBytes = maxReplyBytes;
    request.tooLargeMessage = tooLargeMessage;
    return request;
}

std::filesystem::path ownExecutableFolder()
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : self.parent_path();
}

} // namespace

InferenceServer::InferenceServer(const ModelStore& store)
    : store_(store)
{
}

InferenceServer::~InferenceServer()
{
    stop();
}

const std::string& InferenceServer::token() const
{
    std::call_once(tokenMade_, [this] { token_ = randomUuidText() + randomUuidText(); });
    return token_;
}

const std::filesystem::path& InferenceServer::programFolder() const
{
    if (programFolder_.empty())
        programFolder_ = ownExecutableFolder();
    return programFolder_;
}

tl::expected<void, std::string> InferenceServer::start(const Model& model, const std::filesystem::path& folder,
    std::int64_t contextSize)
{
    auto port = reservePort_ ? reservePort_() : reserveLoopbackPort();
    if (!port)
        return tl::make_unexpected(port.error());
    auto arguments = serverArguments(model, folder, *port, contextSize);
    if (!arguments)
        return tl::make_unexpected(arguments.error());

    SpawnOptions options;
    options.executable = serverExecutable(programFolder());
    options.arguments = std::move(*arguments);
    options.environmentOverrides = serverEnvironment(token(), static_cast<int>(::getpid()));
    // The channel is our standard output: the server's output goes to our
    // standard error, and it gets no standard input to read the channel from.
    options.standardInput = StdioMode::Null;
    options.standardOutput = StdioMode::ToStandardError;
    options.standardError = StdioMode::Inherit;
    // A server outliving a killed service would hold the model's memory. Not
    // SIGTERM: the server may already be stopping on ours, and it answers a
    // second SIGTERM by exiting inside its signal handler, where it can
    // deadlock for ever with the model loaded. A dead service's server has
    // nothing left to save.
    options.parentDeathSignal = SIGKILL;
    auto launched = Process::spawn(options);
    if (!launched)
        return tl::make_unexpected("Could not start " + options.executable.string() + ": " + launched.error());
    process_.emplace(std::move(*launched));
    // Without it the server's end is still seen at the next request.
    if (auto notifier = process_->endNotifier())
        end_.emplace(*notifier);
    endpoint_ = "http://127.0.0.1:" + std::to_string(*port);

    // A server that stops answering while it loads would hold each poll
    // for the transfer's whole time limit.
    ServerWatch watch(serverProbe(process_->pid(), endpoint_), watchTiming_);
    bool loading = false;
    for (int attempt = 0;;) {
        if (auto ended = process_->poll()) {
            stop();
            // A server that said it was loading the model and then gave up
            // with a failure of its own (not a signal: a crash or a kill
            // says nothing of the file) could not load the model file.
            if (loading && !ended->signaled && ended->code != 0) {
                if (const ModelFile* weights = model.weightsFile())
                    return tl::make_unexpected(store_.unloadableSentence(model, folder / weights->path));
            }
            return tl::make_unexpected(std::string(sentences::kEngineStopped));
        }
        if (watch.foundSilent()) {
            kill();
            return tl::make_unexpected(std::string(sentences::kEngineNotResponding));
        }
        const PollAnswer answer = pollReadiness(watch.silenced());
        loading = loading || answer == PollAnswer::Loading;
        if (answer == PollAnswer::Ready) {
            // Whatever answered may be another user's process that took the
            // port first; the token and the prompts go only to our child.
            if (!loopbackListenerBelongsTo(process_->pid(), *port)) {
                stop();
                return tl::make_unexpected(std::string(sentences::kLoadTooLong));
            }
            loaded_ = model.id;
            return {};
        }
        // The pause ends early when the server exits, which the next round sees.
        process_->waitFor(readiness_.pause);
        if (++attempt >= readiness_.attempts) {
            stop();
            return tl::make_unexpected(std::string(sentences::kLoadTooLong));
        }
    }
}

bool InferenceServer::readyFor(const Model& model)
{
    return loaded_ == model.id && process_ && process_->isRunning();
}

void InferenceServer::stop()
{
    // One SIGTERM at most: a second one can leave the real server hung (see
    // the parent-death signal above), so a server that ignores the first is
    // killed, never asked again.
    if (process_ && process_->isRunning()) {
        process_->sendSignal(SIGTERM);
        if (!process_->waitFor(kStopGrace))
            process_->kill();
    }
    forget();
}

void InferenceServer::kill()
{
    // A stopped process ends by SIGKILL too; nothing it holds is worth
    // waiting for.
    if (process_)
        process_->kill();
    forget();
}

void InferenceServer::forget()
{
    end_.reset();
    process_.reset();
    loaded_.reset();
}

int InferenceServer::endDescriptor() const
{
    return end_ ? end_->get() : -1;
}

void InferenceServer::reapEnded()
{
    if (process_ && !process_->isRunning()) {
        stop();
        return;
    }
    // Readable while the server runs (which it should never be): stop
    // watching it rather than wake for it again and again.
    end_.reset();
}

bool InferenceServer::endedDuringExchange()
{
    if (!process_ || !process_->waitFor(kEndAfterLostConnection))
        return false;
    stop();
    return true;
}

InferenceServer::PollAnswer InferenceServer::pollReadiness(std::stop_token stop)
{
    // Without the token: the server answers "/v1/models" to anyone, and
    // until the listener is known to be our child the token stays here.
    http::Request request = localRequest(endpoint_ + "/v1/models", kMaxReplyBytes, sentences::kInvalidModelResponse);
    request.stop = std::move(stop);
    auto response = http::perform(request);
    if (!response)
        return PollAnswer::NotYet;
    if (response->status == 503)
        return PollAnswer::Loading;
    return response->status == 200 && parseJsonOrDiscarded(response->body).is_object() ? PollAnswer::Ready
                                                                                         : PollAnswer::NotYet;
}

tl::expected<http::Response, std::string> InferenceServer::exchange(const std::string& path,
    const std::optional<nlohmann::json>& payload, std::size_t maxReplyBytes, const char* tooLargeMessage)
{
    http::Request request = localRequest(
        endpoint_ + path, maxReplyBytes, tooLargeMessage ? tooLargeMessage : sentences::kInvalidModelResponse);
    request.headers.emplace_back("Authorization", "Bearer " + token());
    if (payload) {
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = toCompactJson(*payload);
    }
    auto client = http::Client::create();
    if (!client)
        return tl::make_unexpected(client.error());
    std::optional<ServerWatch> watch;
    if (process_) {
        watch.emplace(serverProbe(process_->pid(), endpoint_), watchTiming_);
        request.stop = watch->silenced();
    }
    auto response = client->send(request);
    // The watch ends before anything else is done to the server.
    const bool silent = watch && watch->foundSilent();
    watch.reset();
    if (response)
        return std::move(*response);
    return tl::make_unexpected(exchangeFailure(response.error(), silent));
}

std::string InferenceServer::exchangeFailure(const http::TransferFailure& failure, bool serverSilent)
{
    // The transfer library's words say nothing a user can act on; each
    // sentence here says what happened and that a retry may help.
    if (serverSilent) {
        // The next request starts a fresh server.
        kill();
        return sentences::kEngineNotResponding;
    }
    if (failure.tooLarge)
        return failure.message;
    // A lost connection to a server that has ended: the next request
    // starts a fresh one.
    if (endedDuringExchange())
        return sentences::kEngineStoppedUnexpectedly;
    // The server still runs and answered its health route throughout.
    if (failure.timedOut)
        return sentences::kAnswerTooLong;
    return sentences::kEngineConnectionFailed;
}

tl::expected<http::Response, std::string> InferenceServer::sendData(const std::string& path,
    const std::optional<nlohmann::json>& payload, std::size_t maxReplyBytes, const char* tooLargeMessage)
{
    auto response = exchange(path, payload, maxReplyBytes, tooLargeMessage);
    if (!response)
        return tl::make_unexpected(response.error());
    if (response->status != 200)
        return tl::make_unexpected(serverErrorMessage(response->body));
    return std::move(*response);
}

tl::expected<nlohmann::json, std::string> InferenceServer::send(const std::string& path, const nlohmann::json& payload)
{
    auto response = sendData(path, payload);
    if (!response)
        return tl::make_unexpected(response.error());
    return replyObject(response->body);
}

} // namespace mirel::llama
