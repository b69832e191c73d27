#pragma once
// What the widget program knows of its session bus before Qt may use it,
// and how the bus's services join once it answers. A bus that has not
// answered within a second of the start is hidden from Qt for the run (so
// no window waits for it; SessionBusProbe.h says why), accessibility is
// pointed at its own bus when the X root window names one that answers, and
// the shortcut portal joins on a connection of its own once the session
// bus answers. A bus that answers in time changes nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>

class QObject;

namespace mirel::notch {

class SessionBusProbe;
class HiddenSessionBus;

class BusReadiness {
public:
    // Before QApplication is made; waits a second at most.
    static BusReadiness settle();
    BusReadiness(BusReadiness&&) noexcept;
    ~BusReadiness();

    // Once QApplication is made.
    void qtStarted();
    // Calls `join` on the GUI thread of `context` with the session bus: at
    // once when it answered in time, once it answers when it did not, never
    // without a bus.
    void whenAnswered(QObject* context, std::function<void(const QDBusConnection&)> join);
    // Once the event loop has ended: nothing more is posted.
    void stop();

private:
    BusReadiness() = default;

    std::optional<std::string> address_;
    std::shared_ptr<SessionBusProbe> silent_;
    std::unique_ptr<HiddenSessionBus> hidden_;
};

} // namespace mirel::notch
