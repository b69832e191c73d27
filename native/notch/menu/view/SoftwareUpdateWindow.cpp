#include "native/notch/menu/view/SoftwareUpdateWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/AppIcon.h"

namespace mirel::notch {

SoftwareUpdateWindow::SoftwareUpdateWindow(MenuBarState& state, QPixmap icon)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
    , view_(new SoftwareUpdateView(state, std::move(icon), this))
{
    setWindowTitle(QString::fromUtf8(sentences::kSoftwareUpdateTitle));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    setFixedSize(590, 390);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void SoftwareUpdateWindow::show()
{
    QDialog::show();
}

void SoftwareUpdateWindow::raise()
{
    // The widget program never has a taskbar entry and is seldom the
    // active one: ask for the front and the keyboard; a window manager may
    // still refuse the focus.
    QDialog::raise();
    activateWindow();
}

void SoftwareUpdateWindow::hide()
{
    QDialog::hide();
}

bool SoftwareUpdateWindow::isVisible() const
{
    return QDialog::isVisible();
}

void SoftwareUpdateWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is "Later", so it does nothing while an install runs.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (view_->laterButton()->isEnabled())
            view_->laterButton()->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SoftwareUpdateWindow::reject()
{
    QDialog::hide(); // the close button: hidden, never destroyed
}

std::unique_ptr<UpdateWindow> makeSoftwareUpdateWindow(MenuBarState& state)
{
    return std::make_unique<SoftwareUpdateWindow>(state, installedAppIcon(72));
}

} // namespace mirel::notch
