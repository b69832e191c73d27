#include "native/notch/program/FrameClock.h"

#include <algorithm>
#include <cmath>

#include "native/notch/view/FrameListeners.h"

namespace mirel::notch {

std::optional<int> framesToNext(bool askedAgain, bool needed, std::optional<int> listenersDue)
{
    if (askedAgain || needed)
        return 1;
    if (listenersDue)
        return std::max(*listenersDue, 1);
    return std::nullopt;
}

FrameClock::FrameClock()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { frame(); });
}

void FrameClock::wake()
{
    askedAgain_ = true;
    if (!timer_.isActive()) {
        sinceLast_.start();
        timer_.start(kFrame);
        return;
    }
    // Sleeping until a listener's later turn: the frame comes sooner. One
    // already that close stays, or wakes that come faster than the frames
    // would put it off for ever.
    if (timer_.remainingTime() > int(kFrame.count()))
        timer_.start(kFrame);
}

void FrameClock::frame()
{
    askedAgain_ = false;
    // The frames that went by, by the clock: the listeners count them,
    // whether the timer slept through them or came late.
    const double elapsed = double(sinceLast_.restart());
    const int passed = std::clamp(int(std::lround(elapsed / double(kFrame.count()))), 1, 1000);
    if (parts_.frame)
        parts_.frame(passed);
    auto next = framesToNext(askedAgain_, parts_.needed && parts_.needed(),
        parts_.listeners ? parts_.listeners->framesUntilDue() : std::nullopt);
    if (next)
        timer_.start(kFrame * *next);
}

} // namespace mirel::notch
