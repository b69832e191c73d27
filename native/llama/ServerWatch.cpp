#include "native/llama/ServerWatch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "common/process/process_state.h"
#include "common/http/http_client.h"
#include "common/test_hooks.h"

namespace mirel::llama {

using Clock = std::chrono::steady_clock;

WatchTiming watchTiming()
{
    if (const char* hook = test_hooks::read(test_hooks::kServerWatch)) {
        if (auto timing = parseWatchTiming(hook))
            return *timing;
    }
    return {};
}

ServerWatch::ServerWatch(Probe probe, WatchTiming timing)
    : probe_(std::move(probe))
    , timing_(timing)
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

ServerWatch::~ServerWatch()
{
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void ServerWatch::run(std::stop_token stop)
{
    // The server answered the request that is now waiting, or is starting:
    // silence counts from here.
    auto heard = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_for(lock, stop, timing_.interval, [] { return false; });
        if (stop.stop_requested())
            return;
        lock.unlock();
        // A live server on a busy machine gets all the time that is left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timing_.silence - (Clock::now() - heard));
        auto outcome = probe_(std::max(left, std::chrono::milliseconds(1)), stop);
        lock.lock();
        if (stop.stop_requested())
            return;
        if (outcome != ProbeOutcome::Silent) {
            heard = Clock::now();
        } else if (Clock::now() - heard >= timing_.silence) {
            silenced_.request_stop();
            return;
        }
    }
}

ServerWatch::Probe serverProbe(pid_t pid, std::string endpoint)
{
    // One client for the watch: its probes share one connection.
    auto client = std::make_shared<std::optional<http::Client>>();
    return [pid, url = std::move(endpoint) + "/health", client](
               std::chrono::milliseconds budget, std::stop_token stop) {
        if (processState(pid) == ProcessState::Stopped)
            return ProbeOutcome::Silent;
        if (!*client) {
            auto made = http::Client::create();
            // Without a client nothing can be seen: never a reason to end a server.
            if (!made)
                return ProbeOutcome::Answered;
            client->emplace(std::move(*made));
        }
        http::Request request;
        request.url = url;
        request.useProxy = false;
        request.connectTimeout = budget;
        request.totalTimeout = budget;
        request.maxBodyBytes = 64u << 10; // the real answer is a few bytes
        request.stop = std::move(stop);
        auto response = (*client)->send(request);
        if (response || response.error().headArrived)
            return ProbeOutcome::Answered;
        return response.error().timedOut ? ProbeOutcome::Silent : ProbeOutcome::NotListening;
    };
}

} // namespace mirel::llama
