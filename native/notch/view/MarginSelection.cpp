/*
 * Filters mouse events on the margin widgets and turns a left press there into a text selection in
 * the reply's nearest visible text block. A press picks the block through lineBeside and starts
 * its selection. Moves with the left button held extend that selection, and the left release ends
 * it, all through the block kept in selecting_. Any event it does not handle is passed on.
 */
#include "native/notch/view/MarginSelection.h"

#include <algorithm>
#include <limits>

#include <QMouseEvent>
#include <QRect>
#include <QWidget>

#include "native/notch/view/TextBlock.h"

namespace mirel::notch {

// The first margin becomes the QObject parent, so at least one margin is required; the filter is
// installed on every margin in the list.
MarginSelection::MarginSelection(std::initializer_list<QWidget*> margins, QWidget& reply, QWidget& viewport)
    : QObject(*margins.begin())
    , margins_(margins)
    , reply_(reply)
    , viewport_(viewport)
{
    for (QWidget* margin : margins_)
        margin->installEventFilter(this);
}

TextBlock* MarginSelection::lineBeside(QPoint global) const
{
    if (!reply_.isVisible())
        return nullptr;
    // Only what shows: a block scrolled out of the card has no line here.
    const QRect shown(viewport_.mapToGlobal(QPoint(0, 0)), viewport_.size());
    TextBlock* nearest = nullptr;
    int nearestDistance = std::numeric_limits<int>::max();
    // findChildren searches all descendants, not only direct children, so text blocks nested
    // inside the reply's layouts are found too.
    for (QWidget* part : reply_.findChildren<QWidget*>()) {
        auto* block = dynamic_cast<TextBlock*>(part); // no meta-object of its own
        if (!block || !block->isVisible())
            continue;
        // Clipped to the viewport, a block that is half scrolled out counts only where it shows.
        // The pointer's y must lie between the clipped top and bottom, both inclusive.
        const QRect area = QRect(block->mapToGlobal(QPoint(0, 0)), block->size()).intersected(shown);
        if (area.isEmpty() || global.y() < area.top() || global.y() > area.bottom())
            continue;
        // This is the horizontal gap to the block, and it is zero when the point is over the
        // block: a press at x 40 beside a block spanning 60 to 300 gives 20. On a tie, the first
        // block found is kept.
        const int distance = global.x() < area.left() ? area.left() - global.x() : std::max(0, global.x() - area.right());
        if (distance < nearestDistance) {
            nearest = block;
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool MarginSelection::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (std::find(margins_.begin(), margins_.end(), watched) == margins_.end())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    switch (type) {
    case QEvent::MouseButtonPress: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        TextBlock* block = lineBeside(global);
        if (!block)
            return false;
        selecting_ = block;
        // Beside the line: its nearest character, as if pressed at its end.
        QPointF at = block->mapFromGlobal(mouse->globalPosition());
        // x is clamped to the block's pixel columns, so a press left of the text selects from the
        // line's start and one right of it from the line's end; y stays as pressed, so it picks
        // the line.
        at.setX(std::clamp(at.x(), 0.0, double(std::max(0, block->width() - 1))));
        block->beginSelection(at, mouse->modifiers());
        return true;
    }
    case QEvent::MouseMove:
        // A move with no selection started from a margin, or one made after the button was let go,
        // is passed on; so is a move after the block has been destroyed, because the QPointer then
        // reads null.
        if (!selecting_ || !(mouse->buttons() & Qt::LeftButton))
            return false;
        selecting_->extendSelection(selecting_->mapFromGlobal(mouse->globalPosition()));
        return true;
    default:
        if (!selecting_ || mouse->button() != Qt::LeftButton)
            return false;
        selecting_->endSelection();
        // Cleared so that later moves are not taken as part of this drag.
        selecting_.clear();
        return true;
    }
}

} // namespace mirel::notch
