#pragma once
// The body of one page of the menu panel. The panel calls `refresh` after
// every change of the menu's state while the page shows, so a page keeps no
// listener of its own on the state (whose signal has no disconnect).

#include <QWidget>

namespace mirel::notch {

class MenuPageView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void refresh() {}
};

} // namespace mirel::notch
