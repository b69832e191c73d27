#pragma once
// The end of the process that started this one, heard as it happens. A
// child that must not outlive its parent (the widget, the model service that
// holds a model in memory) records its parent at the very start and hands it
// here; the watch waits on a pidfd of that parent, so the end is seen at once
// and no thread wakes while the parent lives.
//
// The parent-death signal of the kernel is no use for this: it follows the
// thread that started the child, and mirel-desktop starts its children from
// threads that end long before the desktop does.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <thread>

#include <tl/expected.hpp>

#include "common/async/wake_fd.h"

namespace mirel {

class ParentWatch {
public:
    // Watches `parent`, the process id `getppid()` gave at the program's
    // start. `parentEnded` runs once, on the watch's own thread, when that
    // process has ended; at once when it ended before the watch began (this
    // process has another parent by then). Where no pidfd can be had, the
    // parent is asked for every `askedEvery` instead; a test makes that long
    // to show that the end is heard as an event. Fails with the system's
    // text.
    [[nodiscard]] static tl::expected<std::unique_ptr<ParentWatch>, std::string> start(
        pid_t parent, std::function<void()> parentEnded, std::chrono::milliseconds askedEvery = kParentAskedEvery);

    static constexpr std::chrono::milliseconds kParentAskedEvery{250};

    // Stops and joins the watch's thread.
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    // Stops the watch and joins its thread: `parentEnded` does not run once
    // this has returned (a run that has begun is waited for).
    void stop();

private:
    ParentWatch(pid_t parent, std::function<void()> parentEnded, std::chrono::milliseconds askedEvery, WakeFd wake);
    void run(std::stop_token stop);

    pid_t parent_;
    std::chrono::milliseconds askedEvery_;
    std::function<void()> parentEnded_;
    WakeFd wake_;
    std::jthread thread_;
};

} // namespace mirel
