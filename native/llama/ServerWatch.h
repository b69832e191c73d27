#pragma once
// Watches the running llama-server while a request waits on it (its start,
// or an exchange), so that a server that no longer answers (a stopped or
// deadlocked process) cannot hold the request for the transfer's whole time
// limit. A live server answers its public "/health" route while it
// computes, however long a reply takes, so only silence counts: a probe
// that got no answer within its time, or a process in the stopped state
// (seen in /proc without asking it). A refused connection is not silence:
// a server that is still starting does not listen yet. The watch asks at a
// modest pace, on a thread of its own, and only while a request waits.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <thread>

#include "common/time/watch_timing.h"

namespace mirel::llama {

using mirel::WatchTiming;

// The timing in effect: the default, or the test hook's (MIREL_TEST_SERVER_WATCH).
WatchTiming watchTiming();

enum class ProbeOutcome { Answered, NotListening, Silent };

class ServerWatch {
public:
    // One look at the server, taking at most `budget` and ending early on `stop`.
    using Probe = std::function<ProbeOutcome(std::chrono::milliseconds budget, std::stop_token stop)>;

    ServerWatch(Probe probe, WatchTiming timing);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // Asked to stop once the server has been silent for `timing.silence`:
    // a wait on the server that takes it ends then.
    std::stop_token silenced() const { return silenced_.get_token(); }
    bool foundSilent() const { return silenced_.stop_requested(); }

private:
    void run(std::stop_token stop);

    Probe probe_;
    WatchTiming timing_;
    std::stop_source silenced_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: it starts once everything it uses is made
};

// The probe of the server process `pid` that listens at `endpoint`
// ("http://127.0.0.1:PORT"): its state, then "/health" without the token.
ServerWatch::Probe serverProbe(pid_t pid, std::string endpoint);

} // namespace mirel::llama
