#pragma once
// The program ends with its input and with its parent, whatever its GUI
// thread is doing. The end of input or the parent's (heard by the shared
// `mirel::ParentWatch`) asks the GUI thread to quit; if the program has not
// finished after a short grace, this watch's own thread ends the process
// with the normal exit status.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mirel::notch {

struct ExitWatchOptions {
    std::chrono::milliseconds grace{500};
    // Asks the GUI thread to quit (a queued call); runs once.
    std::function<void()> requestQuit;
    // Ends the process at once.
    std::function<void()> forceExit;
};

class ExitWatch {
public:
    explicit ExitWatch(ExitWatchOptions options);
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    // Any thread: the program should end.
    void exitRequested();
    // The program has done its own ending; the watch lets go.
    void finished();

private:
    void watch();

    ExitWatchOptions options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace mirel::notch
