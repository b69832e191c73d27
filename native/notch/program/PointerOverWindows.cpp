#include "native/notch/program/PointerOverWindows.h"

#include <QCoreApplication>
#include <QEvent>

namespace mirel::notch {

PointerOverWindows::PointerOverWindows(PointerOverWindowsListener listener)
    : listener_(std::move(listener))
{
    QCoreApplication::instance()->installEventFilter(this);
}

PointerOverWindows::~PointerOverWindows() = default;

bool PointerOverWindows::eventFilter(QObject* watched, QEvent* event)
{
    // The windows', not the widgets' (each widget hears its own part).
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        if (over_.empty() && listener_.crossed)
            listener_.crossed(true);
        over_.insert(watched);
        break;
    case QEvent::Leave:
        // A window that goes away leaves too (its exit, or its end).
    case QEvent::Hide:
        if (over_.erase(watched) && over_.empty() && listener_.crossed)
            listener_.crossed(false);
        break;
    case QEvent::MouseMove:
        if (listener_.moved)
            listener_.moved();
        break;
    default:
        break;
    }
    return false;
}

} // namespace mirel::notch
