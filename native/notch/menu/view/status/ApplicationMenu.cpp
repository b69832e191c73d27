/*
 * Builds the status item's context menu: about, open chat, a separator, then quit, each item
 * calling its action from `ApplicationMenuActions`. The caller owns the returned menu.
 */
#include "native/notch/menu/view/status/ApplicationMenu.h"

#include <QKeySequence>

#include "native/notch/Sentences.h"

namespace mirel::notch {

std::unique_ptr<QMenu> makeApplicationMenu(ApplicationMenuActions actions)
{
    auto menu = std::make_unique<QMenu>();
    // `run` wraps each action so an empty `std::function` makes its item do nothing instead of
    // throwing `bad_function_call`.
    auto run = [](const std::function<void()>& action) {
        return [action] {
            if (action)
                action();
        };
    };
    menu->addAction(QString::fromUtf8(sentences::kAboutMirel), run(actions.about));
    menu->addAction(QString::fromUtf8(sentences::kMenuOpenChat), run(actions.openChat));
    menu->addSeparator();
    // The panel answers Control+Q itself; the menu only shows the key.
    QAction* quit = menu->addAction(QString::fromUtf8(sentences::kQuitMirel), run(actions.quit));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With a widget context the key fires only while the menu itself has focus.
    quit->setShortcutContext(Qt::WidgetShortcut);
    return menu;
}

} // namespace mirel::notch
