#pragma once
// The status item where the desktop has no tray: a small frameless,
// always-on-top button at the top right of the primary screen, showing the
// menu icon. Its presses and releases drive the press and hold.

#include <QImage>
#include <QWidget>

class QMenu;

#include "native/notch/menu/view/status/StatusPress.h"
#include "native/notch/view/HoverRepainted.h"

namespace mirel::notch {

// The status icon: "MirelMenuIcon.png" of the bundle as a template (its
// shape in the foreground colour), else the symbol "sparkle"; null when
// neither is there.
QImage statusIconImage(const QColor& colour, int side, qreal ratio);

class StatusButton final : public HoverRepainted<QWidget> {
public:
    static constexpr int kSide = 28;

    explicit StatusButton(StatusPress& press);

    // Places itself at the top right of the primary screen.
    void place();
    // Shown by a right click, below the button; a right click while it
    // shows closes it.
    void setContextMenu(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    StatusPress& press_;
    QMenu* contextMenu_ = nullptr;
    // Whether the press being handled closed the menu.
    bool menuClosedByThisPress_ = false;
};

} // namespace mirel::notch
