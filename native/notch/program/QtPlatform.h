#pragma once
// The platform facts the controller reads, taken from Qt: screens, the
// pointer, the mouse buttons, and delayed work on the event loop.

#include <QObject>

#include <vector>

#include "native/notch/Geometry.h"
#include "native/notch/Scheduler.h"

namespace mirel::notch {

std::vector<ScreenInfo> qtScreens();
Point qtPointer();
bool qtLeftButtonDown();

// The pointer's place, asked of the display server again only after it
// moved: the hover reads it on its frames, and on X11 each question is a
// round trip that keeps an idle widget busy. Until something reports
// motion, every read asks.
class MovedPointer {
public:
    // Motion is reported from now on.
    void watchMotion() { watched_ = true; }
    void moved() { known_ = false; }
    Point position()
    {
        if (!known_) {
            last_ = qtPointer();
            known_ = watched_;
        }
        return last_;
    }

private:
    bool watched_ = false;
    bool known_ = false;
    Point last_;
};

class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context) : context_(context) {}
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    QObject* context_;
};

} // namespace mirel::notch
