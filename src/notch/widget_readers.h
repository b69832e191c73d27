#pragma once
// The reader threads of the widgets started so far. A widget's output may
// stay open after the widget has ended (a program it opened can hold the
// pipe), so its reader may outlive it, and a new widget's start must not
// wait for it. Each start joins the readers that have ended; the channel's
// end wakes the others out of their wait and joins them.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "common/async/wake_fd.h"

namespace mirel_desktop_lib::notch {

class WidgetReaders {
public:
    WidgetReaders() = default;
    WidgetReaders(const WidgetReaders&) = delete;
    WidgetReaders& operator=(const WidgetReaders&) = delete;
    ~WidgetReaders();

    // Runs `read` on a thread of its own, handing it a descriptor that
    // becomes readable when the readers must stop. Fails with the system's
    // text when the thread cannot be started.
    [[nodiscard]] tl::expected<void, std::string> start(std::function<void(int stopFd)> read);

    // The readers not yet joined (those still reading, and those that ended
    // since the last start).
    std::size_t count();

private:
    struct Reader {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::mutex mutex_;
    // Shared with every reader: one that ends the channel on its own thread
    // (its handle was the application's last) still polls it afterwards.
    std::shared_ptr<const mirel::WakeFd> stop_;
    std::vector<Reader> readers_;
};

} // namespace mirel_desktop_lib::notch
