/*
 * A watch thread sleeps until the program finishes or an end is requested. After a request it
 * waits out the grace for finished(), and if that does not come it calls forceExit.
 */
#include "native/notch/ExitWatch.h"

namespace mirel::notch {

// thread_ is declared last, so every field the thread reads is built before the thread starts.
ExitWatch::ExitWatch(ExitWatchOptions options)
    : options_(std::move(options))
    , thread_([this] { watch(); })
{
}

ExitWatch::~ExitWatch()
{
    finished();
    thread_.join();
}

void ExitWatch::exitRequested()
{
    {
        std::lock_guard lock(mutex_);
        if (requested_ || finished_)
            return;
        requested_ = true;
    }
    wake_.notify_all();
    if (options_.requestQuit)
        options_.requestQuit();
}

void ExitWatch::finished()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    wake_.notify_all();
}

void ExitWatch::watch()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return finished_ || requested_; });
    if (finished_)
        return;
    if (!wake_.wait_for(lock, options_.grace, [this] { return finished_; }) && options_.forceExit)
        options_.forceExit();
}

} // namespace mirel::notch
