#pragma once
// The desktop's client state of the local model service: the running
// mirel-llama behind a lock that is only ever tried (holding it means a model
// request, or the idle watcher's check, is in progress), the running
// request's cancel key and token, the time of the last model activity, the
// cancel notifier of `cancel_model_operation` and the pace of the watch on a
// service that stopped.

#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/async/notifier.h"
#include "common/time/clock.h"
#include "common/time/watch_timing.h"
#include "src/model_service/service_process.h"
#include "src/model_service/service_watch.h"

namespace mirel_desktop_lib {

class Runtime {
public:
    static constexpr std::chrono::seconds kRequestDeadline{3600};

    struct RunningRequest {
        std::string cancelKey;
        // Keeps a stop given before anyone waits, so a cancel by key that
        // overtakes the request's wait still ends it.
        std::stop_source token;
    };

    // Exclusive use of the service process; empty when another holder has it.
    class ProcessSlot {
    public:
        std::optional<ServiceProcess>& process() { return runtime_->process_; }

    private:
        friend class Runtime;
        ProcessSlot(Runtime& runtime, std::unique_lock<std::mutex> lock)
            : runtime_(&runtime)
            , lock_(std::move(lock))
        {
        }
        Runtime* runtime_;
        std::unique_lock<std::mutex> lock_;
    };

    // Wakes every request waiting for its reply now; nothing is kept for later.
    mirel::Notifier cancel;

    // Never waits: none when a request or the idle watcher holds the process.
    std::optional<ProcessSlot> try_take_process();

    // Notifies the running request's token when its cancel key equals `id`
    // byte for byte; the request removes its own entry when it ends.
    void cancel_request_by_id(std::string_view id);
    void set_running_request(std::optional<RunningRequest> request);

    std::optional<mirel::Clock::Steady::time_point> last_activity() const;
    void set_last_activity(std::optional<mirel::Clock::Steady::time_point> when);

    // The clock of model activity, the request deadline and the idle
    // watcher; tests move it by hand.
    const mirel::Clock& clock() const { return *clock_; }
    void set_clock(const mirel::Clock& clock) { clock_ = &clock; }

    // How the service is watched while a request waits on it; tests shorten it.
    mirel::WatchTiming watch_timing() const { return watch_timing_; }
    void set_watch_timing(mirel::WatchTiming timing) { watch_timing_ = timing; }

    // The service program in place of the one beside the executable (tests).
    const std::optional<std::filesystem::path>& program_override() const { return program_; }
    void set_program_override(std::filesystem::path program) { program_ = std::move(program); }

private:
    std::mutex process_mutex_;
    std::optional<ServiceProcess> process_;

    mutable std::mutex mutex_; // running_request_ and last_activity_, each for one read or change
    std::optional<RunningRequest> running_request_;
    std::optional<mirel::Clock::Steady::time_point> last_activity_;

    const mirel::Clock* clock_ = &mirel::SystemClock::shared();
    mirel::WatchTiming watch_timing_ = service_watch_timing();
    std::optional<std::filesystem::path> program_;
};

} // namespace mirel_desktop_lib
