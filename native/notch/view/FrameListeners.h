#pragma once
// The program's 60 Hz frames, for the views that move: a view that draws on
// these frames wakes the program no more often than the controller's frames
// do anyway, where a timer of its own would wake it once more for every
// frame. A listener says how often it wants a frame (every frame, or every
// fourth: 15 a second), so that the program's clock, which runs only while
// somebody needs frames, may wait as long as the most eager listener allows.
// GUI thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mirel::notch {

class FrameListeners {
public:
    // `wanted` runs when a listener comes: the program's clock starts, if
    // it rested.
    explicit FrameListeners(std::function<void()> wanted = {}) : wanted_(std::move(wanted)) {}

    // `frame` runs on every `every`-th frame from now until `stop` with the
    // answer.
    std::uint64_t listen(std::function<void()> frame, int every = 1)
    {
        listeners_.emplace(++next_, Listener{std::move(frame), std::max(every, 1)});
        if (wanted_)
            wanted_();
        return next_;
    }
    void stop(std::uint64_t listener) { listeners_.erase(listener); }

    bool listening() const { return !listeners_.empty(); }
    // The frames from the last one until a listener's next is due; none
    // without listeners.
    std::optional<int> framesUntilDue() const
    {
        std::optional<int> fewest;
        for (const auto& [id, listener] : listeners_) {
            int until = listener.every - static_cast<int>(count_ % static_cast<std::uint64_t>(listener.every));
            fewest = std::min(fewest.value_or(until), until);
        }
        return fewest;
    }

    // `passed` frames went by since the last (the clock may skip frames
    // nobody wanted): every listener whose turn came among them, in the
    // order they came; a listener may stop itself or another.
    void runFrame(int passed = 1)
    {
        const std::uint64_t before = count_;
        count_ += static_cast<std::uint64_t>(std::max(passed, 1));
        std::vector<std::uint64_t> due;
        due.reserve(listeners_.size());
        for (const auto& [id, listener] : listeners_) {
            const auto every = static_cast<std::uint64_t>(listener.every);
            if (count_ / every != before / every)
                due.push_back(id);
        }
        for (std::uint64_t id : due) {
            auto found = listeners_.find(id);
            if (found != listeners_.end())
                found->second.frame();
        }
    }

private:
    struct Listener {
        std::function<void()> frame;
        int every = 1;
    };

    std::function<void()> wanted_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_ = 0;
    // The frames so far.
    std::uint64_t count_ = 0;
};

} // namespace mirel::notch
