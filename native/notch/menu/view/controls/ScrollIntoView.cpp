#include "native/notch/menu/view/controls/ScrollIntoView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>

namespace mirel::notch {

namespace {

QScrollArea* scrollAreaAround(QWidget* widget)
{
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(above))
            return area;
    }
    return nullptr;
}

} // namespace

void scrollIntoViewOnceLaidOut(QWidget* widget)
{
    // Queued: the layout requests of the showing are posted before this
    // runs, and are carried out first, so the widget has its final place.
    QMetaObject::invokeMethod(
        widget,
        [guard = QPointer<QWidget>(widget)] {
            if (!guard || !guard->isVisible())
                return;
            QScrollArea* area = scrollAreaAround(guard);
            if (!area || !area->widget())
                return;
            // A page that grew asks its scroll area for room in turn.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            area->ensureWidgetVisible(guard, 0, 0);
        },
        Qt::QueuedConnection);
}

} // namespace mirel::notch
