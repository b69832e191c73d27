/*
 * A frameless popup holding `MenuBarView`, whose open-chat, quit and URL actions come from the
 * controller. `popUp` places it beside `anchor` through `popupGeometry`. Each show and hide calls
 * the controller's `menuWillOpen` and `menuDidClose`. While shown, the window filters the whole
 * application's events. It reports the view's first paint after each opening through `painted`,
 * and a mouse press in the panel drops a text field's focus when `clickEndsEditing` says the press
 * ends editing.
 */
#include "native/notch/menu/view/status/MenuPanelWindow.h"

#include <QCursor>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/status/EditingFocus.h"
#include "native/notch/menu/view/status/PopupPlacement.h"

namespace mirel::notch {

MenuPanelWindow::MenuPanelWindow(MenuBarController& controller, MenuBarState& state, MenuForms forms)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , controller_(controller)
    , view_(new MenuBarView(state,
          MenuViewActions{
              .openChat = controller.openChatAction(),
              .quit = controller.quitAction(),
              .openURL = controller.openURLAction(),
          },
          std::move(forms), this))
{
    setWindowTitle(QString::fromUtf8(sentences::kMenuTitle) + QStringLiteral(" menu panel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(MenuBarView::kWidth, MenuBarView::kHeight);
    // Lets the filter see the view's paint events, for `painted`.
    view_->installEventFilter(this);
}

void MenuPanelWindow::popUp()
{
    // Without an anchor, the pointer's spot takes the status item's place.
    QRect place = anchor ? anchor() : QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The fixed area is used only when there is no screen at all.
    QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    setGeometry(popupGeometry(place, available, size()));
    show();
    raise();
    activateWindow();
}

void MenuPanelWindow::dismiss()
{
    hide();
}

void MenuPanelWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set again on every show, so `painted` fires once per opening.
    paintPending_ = true;
    // Presses anywhere in the panel are watched only while it shows.
    qApp->installEventFilter(this);
    controller_.menuWillOpen();
}

void MenuPanelWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Stops watching presses once the panel hides.
    qApp->removeEventFilter(this);
    controller_.menuDidClose();
}

bool MenuPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A paint of the view can pass through both this view filter and the application filter;
    // clearing the flag first keeps the call to one.
    if (watched == view_ && event->type() == QEvent::Paint && paintPending_) {
        paintPending_ = false;
        if (painted)
            painted();
    }
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* hit = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Acts only when both the press and the focused widget are in this panel.
        if (hit->window() == this && focus && focus->window() == this && clickEndsEditing(focus, hit))
            focus->clearFocus();
    }
    // The event is never consumed here.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirel::notch
