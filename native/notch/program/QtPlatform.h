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

class QtScheduler final : public Scheduler {
public:
    explicit QtScheduler(QObject* context) : context_(context) {}
    void after(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    QObject* context_;
};

} // namespace mirel::notch
