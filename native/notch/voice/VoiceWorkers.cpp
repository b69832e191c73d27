#include "native/notch/voice/VoiceWorkers.h"

namespace mirel::notch {

VoiceWorkers::~VoiceWorkers()
{
    std::list<Worker> workers;
    {
        std::lock_guard hold(lock_);
        workers.swap(workers_);
    }
    for (auto& worker : workers)
        worker.thread.request_stop();
    // Each jthread joins as the list goes.
}

void VoiceWorkers::run(std::function<void(std::stop_token)> work)
{
    std::lock_guard hold(lock_);
    // Threads whose work has ended are joined here (at once), so the list
    // stays as long as the work that runs at the same time.
    workers_.remove_if([](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({finished, std::jthread([finished, work = std::move(work)](std::stop_token stop) {
        work(stop);
        finished->store(true);
    })});
}

} // namespace mirel::notch
