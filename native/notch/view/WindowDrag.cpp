/*
 * Decides when a press in the prompt field becomes a window drag, and moves the top-level window
 * by the pointer's travel since begin until end clears it.
 */
#include "native/notch/view/WindowDrag.h"

#include <cmath>

#include <QWidget>

namespace mirel::notch {

FieldPress fieldPress(bool shiftHeld, QPointF pressedAt, QPointF now)
{
    if (shiftHeld)
        return FieldPress::Standard;
    QPointF travel = now - pressedAt;
    return std::hypot(travel.x(), travel.y()) >= kFieldDragTravel ? FieldPress::DragWindow : FieldPress::Undecided;
}

void WindowDrag::begin(QWidget* window, QPointF global)
{
    window_ = window;
    origin_ = global;
    frameAtPress_ = window ? window->pos() : QPoint();
}

void WindowDrag::follow(QPointF global)
{
    if (window_)
        window_->move(frameAtPress_ + (global - origin_).toPoint());
}

void WindowDrag::end()
{
    window_ = nullptr;
}

} // namespace mirel::notch
