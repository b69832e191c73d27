#pragma once
// Ends the service when the process that started it goes away, so an
// orphaned service never holds a model in memory. Checks every 2 seconds.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace mirel::llama {

class ParentWatch {
public:
    explicit ParentWatch(std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~ParentWatch();
    void stop();

private:
    void run(std::stop_token stop);

    pid_t parent_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

} // namespace mirel::llama
