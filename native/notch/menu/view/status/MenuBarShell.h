#pragma once
// The menu as the program shows it: the status item (a tray icon where the
// desktop has a tray, else the status button), the panel window and
// `MenuBarController` between them, made once at launch and kept until the
// end.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QTimer>

#include "native/notch/menu/view/pages/MenuForms.h"
#include "native/notch/menu/view/status/MenuBarController.h"
#include "native/notch/menu/view/status/MenuPanelWindow.h"
#include "native/notch/menu/view/status/StatusButton.h"

class QMenu;
class QSystemTrayIcon;

namespace mirel::notch {

class QtRepeatingTimer final : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> work) override;
    void stop() override;
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> work_;
};

struct MenuBarShellPeers {
    MenuBarPeers menuBar;
    // The application menu's "About Mirel" and "Open chat"; its "Quit
    // Mirel" is `menuBar.quit`.
    std::function<void()> about;
    std::function<void()> openFromApplicationMenu;
};

class MenuBarShell {
public:
    explicit MenuBarShell(MenuBarShellPeers peers, MenuForms forms = standardMenuForms());
    ~MenuBarShell();

    MenuBarController& controller() { return controller_; }
    MenuPanelWindow& panel() { return *panel_; }
    // None while a tray icon stands for the menu.
    StatusButton* statusButton() const { return button_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    // The status item's context menu.
    QMenu* applicationMenu() const { return applicationMenu_.get(); }

private:
    void nameTrayIcon();

    QtRepeatingTimer refresh_;
    MenuBarController controller_;
    std::unique_ptr<MenuPanelWindow> panel_;
    std::unique_ptr<QMenu> applicationMenu_;
    std::unique_ptr<StatusButton> button_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace mirel::notch
