#pragma once
// The menu panel's window: a popup of 340 by 280 holding `MenuBarView`.
// An outside click or Escape hides it, as `dismiss` does; every hiding runs
// `MenuBarController`'s closing steps.

#include <functional>

#include <QRect>
#include <QWidget>

#include "native/notch/menu/view/pages/MenuBarView.h"
#include "native/notch/menu/view/status/MenuBarController.h"

namespace mirel::notch {

class MenuPanelWindow final : public QWidget, public MenuPanelHost {
public:
    MenuPanelWindow(MenuBarController& controller, MenuBarState& state, MenuForms forms);

    // Where the panel opens: the status item's rectangle on the screen.
    std::function<QRect()> anchor;

    void popUp() override;
    void dismiss() override;
    bool isShown() const override { return isVisible(); }
    void applyAppearance() override { view_->applyAppearance(); }

    MenuBarView* view() const { return view_; }
    // Called at the first paint of the panel's content after each opening
    // (the benchmark's mark).
    std::function<void()> painted;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MenuBarController& controller_;
    MenuBarView* view_;
    bool paintPending_ = false;
};

} // namespace mirel::notch
