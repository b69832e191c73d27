#pragma once
// The worker threads of one voice object. Each piece of engine work gets a
// thread of its own (a whisper-cli run, a download, a model load); when the
// object goes, the running ones are asked to stop and are waited for, so no
// work outlives what it reports to.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace mirel::notch {

class VoiceWorkers {
public:
    VoiceWorkers() = default;
    ~VoiceWorkers();
    VoiceWorkers(const VoiceWorkers&) = delete;
    VoiceWorkers& operator=(const VoiceWorkers&) = delete;

    void run(std::function<void(std::stop_token)> work);

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::mutex lock_;
    std::list<Worker> workers_;
};

} // namespace mirel::notch
