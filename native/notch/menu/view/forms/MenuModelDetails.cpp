/*
 * Shows one model's page: a heading, a context-length picker, a delete row with its confirmation
 * panel, a busy row and a failure text. It keeps its own copy in model_. refresh() finds the
 * matching entry in state.models by id, updates the texts when that entry differs, and rebuilds
 * the size buttons only when the offered choices change. Presses send modelAction requests to the
 * state. The deleting_ flag decides whether the confirmation is shown; setDeleting() changes it
 * for the delete row and Cancel, and refresh() applies it again. The constructor builds the size
 * buttons before its first refresh.
 */
#include "native/notch/menu/view/forms/MenuModelDetails.h"

#include <algorithm>

#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/BusySpinner.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuSymbols.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/controls/ScrollIntoView.h"
#include "native/notch/menu/view/forms/ContextSizeButton.h"
#include "native/notch/menu/view/forms/Inset.h"
#include "native/notch/menu/view/forms/ModelDetailsDecisions.h"
#include "native/notch/menu/view/forms/TintedBox.h"

namespace mirel::notch {

namespace {

// Converts a UTF-8 sentence constant for display.
QString text(const char* sentence)
{
    return QString::fromUtf8(sentence);
}

// Converts a model's std::string fields for display.
QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The trash symbol for a standard push button, in its text colour.
QIcon trashIcon(const QWidget& button)
{
    // The pixmap is sized in device pixels but drawn in 14×14 logical units; at ratio 2 it is
    // 28×28 pixels and stays sharp.
    qreal ratio = button.devicePixelRatioF();
    QPixmap pixmap(QSize(14, 14) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taking ButtonText from the button's palette makes the symbol match the button's label
    // colour.
    paintMenuSymbol(painter, QStringLiteral("trash"), QRectF(0, 0, 14, 14), button.palette().color(QPalette::ButtonText));
    return QIcon(pixmap);
}

} // namespace

MenuModelDetails::MenuModelDetails(MenuBarState& state, MenuModel model, bool deleting, QWidget* parent)
    : MenuPageView(parent)
    , state_(state)
    , model_(std::move(model))
    , deleting_(deleting)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(MenuMetrics::rowPadding);
    column->setSpacing(8);

    heading_ = new MenuListLabel(text(model_.name), text(model_.summary()), QStringLiteral("cpu"), false);
    // Sets the heading 6 points apart from the rows above and below it.
    column->addWidget(inset(heading_, {0, 6, 0, 6}, this));

    contextSection_ = new QWidget(this);
    auto* section = new QVBoxLayout(contextSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    section->addWidget(
        new MenuText(text(sentences::kContextLength), menuFont(MenuMetrics::noteTextSize), MenuTone::secondary));
    // The tinted box holds the size buttons; rebuildSizes() fills sizesLayout_.
    auto* picker = new TintedBox(10, 0.04);
    sizesLayout_ = new QHBoxLayout(picker);
    sizesLayout_->setContentsMargins(3, 3, 3, 3);
    sizesLayout_->setSpacing(4);
    section->addWidget(picker);
    section->addWidget(
        new MenuText(text(sentences::kLargerContext), menuFont(MenuMetrics::noteTextSize), MenuTone::secondary));
    column->addWidget(contextSection_);

    // A tinted box one pixel high serves as the divider line.
    auto* divider = new TintedBox(0, 0.12, this);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    deleteRow_ = new MenuRow(this);
    deleteRow_->setAccessibleName(text(sentences::kDeleteModel));
    deleteRow_->content()->addWidget(new MenuSymbolView(QStringLiteral("trash"), QSizeF(14, 14)));
    deleteRow_->content()->addWidget(new MenuText(text(sentences::kDeleteModel), menuFont(MenuMetrics::rowTextSize)));
    deleteRow_->content()->addStretch(1);
    deleteSize_ = new MenuText(text(model_.size), menuFont(MenuMetrics::rowTextSize), MenuTone::secondary);
    deleteRow_->content()->addWidget(deleteSize_);
    column->addWidget(deleteRow_);
    // The delete row only opens the confirmation; nothing is sent until confirm_ is pressed.
    QObject::connect(deleteRow_, &QAbstractButton::clicked, this, [this] { setDeleting(true); });

    confirmation_ = new TintedBox(10, 0.06, this);
    auto* confirm = new QVBoxLayout(confirmation_);
    confirm->setContentsMargins(MenuMetrics::insetAround);
    confirm->setSpacing(10);
    confirmationTitle_ = new MenuText(text(deleteConfirmationTitle(model_)), menuFont(MenuMetrics::rowTextSize));
    confirmationTitle_->setMaxLines(0);
    confirmationText_ = new MenuText(
        text(sentences::kDeleteExplanation), menuFont(MenuMetrics::noteTextSize), MenuTone::secondary);
    confirmationText_->setMaxLines(0);
    confirm->addWidget(confirmationTitle_);
    confirm->addWidget(confirmationText_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(text(sentences::kFormCancel));
    confirm_ = new QPushButton(text(sentences::kDeleteModel));
    cancel_->setFont(menuFont(MenuMetrics::controlTextSize));
    confirm_->setFont(menuFont(MenuMetrics::controlTextSize));
    // The icon is painted once, with the button's palette and pixel ratio at this moment.
    confirm_->setIcon(trashIcon(*confirm_));
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    confirm->addLayout(buttons);
    column->addWidget(confirmation_);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { setDeleting(false); });
    // The confirmation stays open: after a failure the user can try again,
    // after a success the next `config` takes the page away.
    QObject::connect(confirm_, &QPushButton::clicked, this,
        [this] { state_.modelAction("delete-model", model_.id); });

    busyRow_ = new QWidget(this);
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    busy->addWidget(new BusySpinner);
    busy->addWidget(new MenuText(text(sentences::kUpdatingModel), menuFont(MenuMetrics::noteTextSize)), 1);
    column->addWidget(busyRow_);

    error_ = new MenuText({}, menuFont(MenuMetrics::noteTextSize), MenuTone::error, this);
    error_->setMaxLines(0);
    column->addWidget(error_);
    column->addStretch(1);

    // Must come before refresh(), which enables or disables the entries in sizeButtons_.
    rebuildSizes();
    refresh();
}

void MenuModelDetails::rebuildSizes()
{
    for (auto* button : sizeButtons_) {
        button->hide();
        sizesLayout_->removeWidget(button);
        button->deleteLater(); // it may be the one whose press runs now
    }
    sizeButtons_.clear();
    // Each choice gets a button with stretch 1, so the buttons share the picker's width equally. A
    // press sends configure-model built from the captured token count and model_ as it is at press
    // time.
    for (const auto& size : contextSizeChoices(model_)) {
        auto* button = new ContextSizeButton(text(size.label), size.highlighted);
        QObject::connect(button, &QAbstractButton::clicked, this,
            [this, tokens = size.size] { state_.modelAction("configure-model", configureModelValue(model_, tokens)); });
        sizesLayout_->addWidget(button, 1);
        sizeButtons_.push_back(button);
    }
    // With no choices, the label, picker and hint all hide together.
    contextSection_->setVisible(!sizeButtons_.empty());
}

void MenuModelDetails::setDeleting(bool deleting)
{
    deleting_ = deleting;
    confirmation_->setVisible(deleting_);
    // Scrolling only when opening brings the newly shown panel into view after layout; closing
    // leaves the scroll position alone.
    if (deleting_)
        scrollIntoViewOnceLaidOut(confirmation_);
}

void MenuModelDetails::refresh()
{
    // The same model with fresh fields: a new length in force, a new summary.
    const auto& models = state_.models.get();
    // Matches by id; if the model is no longer listed, model_ keeps its last copy.
    auto fresh = std::find_if(models.begin(), models.end(), [&](const MenuModel& entry) { return entry.id == model_.id; });
    if (fresh != models.end() && !(*fresh == model_)) {
        // Compared before model_ is overwritten; when the choice lists are equal, the buttons
        // survive, along with any press in progress.
        bool sizesChanged = contextSizeChoices(*fresh) != contextSizeChoices(model_);
        model_ = *fresh;
        heading_->setTitle(text(model_.name));
        heading_->setSubtitle(text(model_.summary()));
        deleteSize_->setText(text(model_.size));
        confirmationTitle_->setText(text(deleteConfirmationTitle(model_)));
        if (sizesChanged)
            rebuildSizes();
    }
    // A single check gates the size buttons, the delete row and confirm_; Cancel stays enabled so
    // the panel can always be closed.
    bool enabled = modelActionsEnabled(state_);
    for (auto* button : sizeButtons_)
        button->setEnabled(enabled);
    deleteRow_->setEnabled(enabled);
    confirm_->setEnabled(enabled);
    // Reapplies the flag, so the first refresh shows the confirmation when the page was built with
    // deleting set.
    confirmation_->setVisible(deleting_);
    busyRow_->setVisible(state_.modelActionBusy.get());
    // An empty failure text hides the error line entirely.
    const auto& failure = state_.error.get();
    error_->setText(text(failure));
    error_->setVisible(!failure.empty());
}

} // namespace mirel::notch
