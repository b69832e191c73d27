#pragma once
// The About dialog of the status item's application menu: the program's
// icon, its name and its version, in a dialog that takes the size its texts
// need and is at least as wide as its title needs in a window manager's
// title bar, beside that bar's buttons. Not modal, so the widget keeps
// running; it deletes itself when closed.

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;

namespace mirel::notch {

class AboutDialog final : public QDialog {
public:
    // No version line when `version` is empty.
    AboutDialog(const QString& version, const QPixmap& icon, QWidget* parent = nullptr);

    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    // The width its title needs in a title bar, its buttons included.
    int titleWidth() const;

private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
};

// Shows the About dialog with the icon of the installation that holds the running
// program, raised to the front: a new one, or the one that shows already.
AboutDialog* showAboutDialog(const QString& version);

} // namespace mirel::notch
