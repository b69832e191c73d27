#pragma once
// The program's own menu: "About Mirel", "Open chat" and "Quit Mirel".
// Linux desktops have no menu bar of the active application, so the status
// item carries these items as its context menu: the tray icon's menu, or a
// right click on the status button.

#include <functional>
#include <memory>

#include <QMenu>
#include <QString>

class QMessageBox;

namespace mirel::notch {

struct ApplicationMenuActions {
    std::function<void()> about;
    std::function<void()> openChat;
    std::function<void()> quit;
};

std::unique_ptr<QMenu> makeApplicationMenu(ApplicationMenuActions actions);

// The About panel: the program's name and `version` (no version line when
// it is empty). Not modal, so the widget keeps running; it deletes itself
// when closed.
QMessageBox* showAboutPanel(const QString& version);

} // namespace mirel::notch
