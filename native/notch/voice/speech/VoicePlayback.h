#pragma once
// The playback queue of one voice object: buffers of 24,000 Hz mono float
// samples played back to back on one stream. Every method runs on the
// queue's own executor thread, one at a time; the calls below hand their
// work to it and return. The executor sleeps until work comes or, while
// buffers wait, until the stream says it changed. A buffer counts in
// `queued` until the stream's timing shows it has been heard; a stop
// discards what waits and makes the completions of older buffers count for
// nothing. Whoever waits for the end of what was queued is called when it
// comes (`whenDrained`) rather than asking again and again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch {

class VoicePlayback {
public:
    explicit VoicePlayback(std::shared_ptr<AudioOutput> output);
    ~VoicePlayback();
    VoicePlayback(const VoicePlayback&) = delete;
    VoicePlayback& operator=(const VoicePlayback&) = delete;

    // Stops, then opens a new stream; `done` runs on the executor with the
    // outcome (the output's sentence on failure, and no stream then).
    void prepare(std::function<void(tl::expected<void, std::string>)> done);
    // Without a stream, or with no samples, nothing happens.
    void enqueue(std::vector<float> samples);
    // Ends the stream, discards what waits; `queued` becomes 0.
    void stop();
    // Runs `then` once on the executor as soon as `drained()` holds (at
    // once when it does already); a stop drains too. Every waiter given is
    // called, so a task superseded while it waits still hears its end.
    void whenDrained(std::function<void()> then);

    // Read from any thread.
    std::size_t queued() const { return queued_.load(); }
    // Also counts buffers handed over and not yet taken by the executor,
    // so a check right after `enqueue` cannot see an empty queue.
    bool drained() const { return handedOver_.load() == 0 && queued() == 0; }
    bool prepared() const { return prepared_.load(); }
    // Waiters given to `whenDrained` and not yet called.
    std::size_t drainWaiters() const { return drainWaiters_.load(); }

private:
    struct Buffer {
        std::vector<float> samples;
        std::size_t written = 0;
        std::uint64_t end = 0; // the stream position after its last frame
        std::uint64_t generation = 0;
    };

    void post(std::function<void()> work);
    void run(std::stop_token stop);
    // On the executor: writes what the stream takes, counts what was heard.
    void pump();
    void stopNow();
    // Calls the drain waiters once nothing is queued or handed over.
    void callDrainWaiters();

    std::shared_ptr<AudioOutput> output_;

    // Executor-only state.
    std::unique_ptr<AudioStream> stream_;
    std::deque<Buffer> buffers_; // unheard, in order
    std::uint64_t position_ = 0; // frames handed to the stream so far
    std::uint64_t generation_ = 0;
    std::vector<std::function<void()>> drained_;

    std::atomic<std::size_t> queued_{0};
    std::atomic<std::size_t> handedOver_{0};
    std::atomic<bool> prepared_{false};
    std::atomic<std::size_t> drainWaiters_{0};

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> work_;
    // The stream said it changed since the executor last looked.
    bool streamChanged_ = false;
    std::jthread thread_;
};

} // namespace mirel::notch
