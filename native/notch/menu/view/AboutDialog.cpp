#include "native/notch/menu/view/AboutDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/AppIcon.h"

namespace mirel::notch {

namespace {

constexpr int kIconSize = 64;
// A title bar's close, minimise and maximise buttons and its padding, as
// the common window managers draw them: a title narrower than the window
// less these is cut short with an ellipsis.
constexpr int kTitleBarControls = 140;

QFont scaled(const QFont& base, double factor, QFont::Weight weight)
{
    QFont font = base;
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    else
        font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

AboutDialog::AboutDialog(const QString& version, const QPixmap& icon, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , icon_(new QLabel(this))
    , name_(new QLabel(QString::fromUtf8(sentences::kMenuTitle), this))
    , version_(new QLabel(this))
{
    setWindowTitle(QString::fromUtf8(sentences::kAboutMirel));
    setModal(false);

    icon_->setPixmap(icon);
    icon_->setFixedSize(kIconSize, kIconSize);
    icon_->setScaledContents(true);
    name_->setFont(scaled(font(), 1.4, QFont::Bold));
    version_->setText(version.isEmpty() ? QString() : QString::fromUtf8(sentences::kAboutVersionPrefix) + version);
    version_->setVisible(!version.isEmpty());
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setIcon(QIcon()); // the word alone, as the update window's buttons
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 22, 28, 16);
    column->setSpacing(8);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(name_, 0, Qt::AlignHCenter);
    column->addWidget(version_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(buttons, 0, Qt::AlignHCenter);
    // The dialog is as large as its content asks, and never narrower than
    // its title: the window manager draws the title in the frame above.
    column->addStrut(titleWidth());
    column->setSizeConstraint(QLayout::SetFixedSize);
}

int AboutDialog::titleWidth() const
{
    return QFontMetrics(scaled(font(), 1, QFont::Bold)).horizontalAdvance(windowTitle()) + kTitleBarControls;
}

AboutDialog* showAboutDialog(const QString& version)
{
    // One dialog: chosen again while it shows, the same one comes to the
    // front (a window manager would number a second one "About Mirel <2>").
    static QPointer<AboutDialog> shown;
    if (!shown) {
        shown = new AboutDialog(version, installedAppIcon(kIconSize));
        shown->setAttribute(Qt::WA_DeleteOnClose);
    }
    AboutDialog* dialog = shown;
    if (dialog->isMinimized())
        dialog->showNormal();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace mirel::notch
