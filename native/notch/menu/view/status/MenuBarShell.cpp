/*
 * Builds the menu's status item, panel window and controller, and runs them until the shell is
 * destroyed. The controller is made first, from the refresh timer, a URL opener and a `post` that
 * queues work on the application's event loop. The panel and the application menu are then built
 * around it. The constructor uses a tray icon where the desktop has a system tray, else a floating
 * status button, and points the panel's `anchor` at whichever exists so the panel opens beside it.
 */
#include "native/notch/menu/view/status/MenuBarShell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QUrl>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/status/ApplicationMenu.h"

namespace mirel::notch {

void QtRepeatingTimer::start(std::chrono::milliseconds interval, std::function<void()> work)
{
    work_ = std::move(work);
    timer_.setInterval(int(interval.count()));
    // Dropping earlier connections keeps a second `start` from running the work twice on each
    // timeout.
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
    // The timer itself is the connection's context, so the connection ends with the timer.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        if (work_)
            work_();
    });
    timer_.start();
}

void QtRepeatingTimer::stop()
{
    timer_.stop();
    // After `stop` a stray timeout finds no work and does nothing.
    work_ = nullptr;
}

MenuBarShell::MenuBarShell(MenuBarShellPeers peers, MenuForms forms)
    : controller_({
          .menuBar = peers.menuBar,
          .refreshTimer = &refresh_,
          .openURL =
              [](const std::string& address) {
                  (void)QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
              },
          .post = [](std::function<void()> work) {
              // Queued, so the work runs on a later turn of the event loop, never inside the
              // caller.
              QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
          },
      })
    , panel_(std::make_unique<MenuPanelWindow>(controller_, *peers.menuBar.state, std::move(forms)))
    , applicationMenu_(makeApplicationMenu(
          {.about = peers.about, .openChat = peers.openFromApplicationMenu, .quit = peers.menuBar.quit}))
{
    // Done once the panel exists, since the panel needs the controller's actions while it is being
    // built.
    controller_.attach(panel_.get());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The tray reports finished clicks only: no hold from here.
        QColor tint = MenuLook::fromPalette(QApplication::palette()).primary;
        tray_ = std::make_unique<QSystemTrayIcon>(
            QIcon(QPixmap::fromImage(statusIconImage(tint, 18, 2))));
        tray_->setToolTip(QString::fromUtf8(sentences::kMenuTitle));
        tray_->setContextMenu(applicationMenu_.get());
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only these reasons open the panel; a context request is left to the tray's
                // context menu.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    controller_.activate();
            });
        panel_->anchor = [this] {
            QRect icon = tray_->geometry();
            // Some trays report no valid geometry; a 1×1 rectangle at the pointer then stands in
            // for the icon.
            return icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1));
        };
        tray_->show();
        // Called after `show`, when any window the tray made is among the top-level widgets to
        // search.
        nameTrayIcon();
        // With a tray, `button_` stays null, as `statusButton()` reports.
        return;
    }
    button_ = std::make_unique<StatusButton>(controller_.press());
    button_->setContextMenu(applicationMenu_.get());
    // Placed before it is shown, so it appears at the screen's top right corner.
    button_->place();
    panel_->anchor = [this] { return button_->geometry(); };
    button_->show();
}

void MenuBarShell::nameTrayIcon()
{
    // A tray icon has no accessible name of its own. Where Qt embeds it in
    // the tray as a small window of its own, that window takes the name;
    // a tray reached over D-Bus shows the tool tip instead.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QSystemTrayIconSys"))
            window->setAccessibleName(QString::fromUtf8(sentences::kMenuStatusLabel));
    }
}

MenuBarShell::~MenuBarShell()
{
    // The panel is destroyed before the controller, so the controller must not keep a pointer to
    // it.
    controller_.attach(nullptr);
}

} // namespace mirel::notch
