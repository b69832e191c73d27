#pragma once
// The program's 60 Hz frames, for the views that move: a view that draws on
// these frames wakes the program no more often than the controller's tick
// does anyway, where a timer of its own would wake it once more for every
// frame. GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace mirel::notch {

class FrameTicks {
public:
    // `frame` runs on every frame from now until `stop` with the answer.
    std::uint64_t listen(std::function<void()> frame)
    {
        listeners_.emplace(++next_, std::move(frame));
        return next_;
    }
    void stop(std::uint64_t listener) { listeners_.erase(listener); }

    // One frame: every listener in the order they came; a listener may stop
    // itself or another.
    void tick()
    {
        std::vector<std::uint64_t> now;
        now.reserve(listeners_.size());
        for (const auto& [id, frame] : listeners_)
            now.push_back(id);
        for (std::uint64_t id : now) {
            auto found = listeners_.find(id);
            if (found != listeners_.end())
                found->second();
        }
    }

private:
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t next_ = 0;
};

} // namespace mirel::notch
