#pragma once
// The program's frames, run only while something needs one: the
// controller's (the model changed, the pointer moved over the open widget,
// its own `needsFrames`) and the views' that move (`FrameListeners`). 60 frames
// a second at most; while only a listener that wants fewer is left (the
// prompt row's beam, 15 a second), the clock sleeps until that one's next
// frame, and at rest, open or hidden, it does not run at all. GUI thread.

#include <chrono>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>

namespace mirel::notch {

class FrameListeners;

// The frames to wait from one frame to the next, none to rest: one while
// the next frame was asked for during this one or is needed anyway, else
// as many as the listeners' next turn is away.
std::optional<int> framesToNext(bool askedAgain, bool needed, std::optional<int> listenersDue);

struct FrameClockParts {
    // One frame's work; `passed` frames went by since the last.
    std::function<void(int passed)> frame;
    // Whether the next frame has work even if nothing asks for it.
    std::function<bool()> needed;
    FrameListeners* listeners = nullptr;
};

class FrameClock {
public:
    static constexpr std::chrono::milliseconds kFrame{16}; // 60 times a second

    FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // What the frames do: given once, when the parts that ask for frames
    // (and may ask while they are made) stand.
    void drive(FrameClockParts parts) { parts_ = std::move(parts); }

    // A frame within `kFrame`, and then as long as they are needed.
    void wake();
    bool running() const { return timer_.isActive(); }

private:
    void frame();

    FrameClockParts parts_;
    QTimer timer_;
    QElapsedTimer sinceLast_;
    bool askedAgain_ = false;
};

} // namespace mirel::notch
