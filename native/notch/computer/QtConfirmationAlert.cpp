#include "native/notch/computer/QtConfirmationAlert.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace mirel::notch {

namespace {

constexpr int kTextWidth = 400;
constexpr int kTextInset = 8;
// macOS points are logical pixels: 13 of them, so a line fits the 18 the height allows.
constexpr int kTextPixelSize = 13;

} // namespace

QtConfirmationAlert::~QtConfirmationAlert()
{
    if (dialog_)
        delete dialog_.data();
}

QDialog* QtConfirmationAlert::build(const AlertContent& content)
{
    auto* dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog->setWindowTitle(QString::fromStdString(content.title));
    auto* layout = new QVBoxLayout(dialog);

    auto* title = new QLabel(QString::fromStdString(content.title));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* informative = new QLabel(QString::fromStdString(content.informative));
    informative->setWordWrap(true);
    layout->addWidget(informative);

    auto* text = new QTextEdit;
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kTextPixelSize);
    text->setFont(font);
    text->document()->setDocumentMargin(kTextInset);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setPlainText(QString::fromStdString(content.text));
    text->setFixedSize(kTextWidth, int(content.height));
    layout->addWidget(text);

    auto* buttons = new QDialogButtonBox;
    QPushButton* confirm = buttons->addButton(QString::fromStdString(content.confirm), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromStdString(content.cancel), QDialogButtonBox::RejectRole);
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

void QtConfirmationAlert::show(const AlertContent& content, std::function<void(bool)> done)
{
    abort();
    QDialog* dialog = build(content);
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A closed dialog lingers until its deletion: `done` must run once.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, done = std::move(done)](int result) {
        if (dialog_ != dialog)
            return;
        dialog_.clear();
        done(result == QDialog::Accepted);
    });
    dialog->setModal(true);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QtConfirmationAlert::abort()
{
    if (QDialog* dialog = dialog_.data())
        dialog->reject(); // `finished` answers false before this returns
}

} // namespace mirel::notch
