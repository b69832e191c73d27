#pragma once
// The program's own menu: "About Mirel", "Open chat" and "Quit Mirel".
// Linux desktops have no menu bar of the active application, so the status
// item carries these items as its context menu: the tray icon's menu, or a
// right click on the status button.

#include <functional>
#include <memory>

#include <QMenu>
#include <QString>

namespace mirel::notch {

struct ApplicationMenuActions {
    std::function<void()> about;
    std::function<void()> openChat;
    std::function<void()> quit;
};

std::unique_ptr<QMenu> makeApplicationMenu(ApplicationMenuActions actions);

} // namespace mirel::notch
