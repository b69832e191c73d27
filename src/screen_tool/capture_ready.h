#pragma once
// The screenshot the agent is waiting to take: the widget hides itself, then
// answers `screen-tool-ready` with the display under the pointer, which
// completes the pending capture.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/async/one_shot.h"

namespace mirel_desktop_lib::screen_tool {

class CaptureReady {
public:
    using Display = std::uint64_t;

    struct Pending {
        std::string id;
        mirel::OneShot<Display>::Sender ready;
    };

    // Records a pending capture; false when one is pending already.
    bool begin(Pending pending);
    // When a capture with this id is pending, takes it out and completes it
    // with `display`; a completion nobody receives any more is dropped.
    void complete(std::string_view id, Display display);
    // Drops the pending capture with this id; its waiter sees the channel closed.
    void abandon(std::string_view id);
    bool is_pending() const;

private:
    mutable std::mutex mutex_;
    std::optional<Pending> pending_;
};

} // namespace mirel_desktop_lib::screen_tool
