/*
 * Drives a drop-down from `selectionFieldView(state_, field_)`. `refresh` compares the new view
 * with the one last shown and rebuilds the choice rows only when the choices or the chosen value
 * differ. `listMotion_` animates an openness from 0 to 1, and every step goes through
 * `showListMotion`, which turns it into the list box's height, visibility and fade. The header's
 * press flips `expanded_`. A choice writes the value to the state and closes the list. The rows
 * sit in a scroll area inside the tinted box.
 */
#include "native/notch/menu/view/forms/MenuSelectionField.h"

#include <cmath>

#include <QScrollArea>
#include <QVBoxLayout>

#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/SelectionHeader.h"
#include "native/notch/menu/view/forms/TintedBox.h"
#include "native/notch/view/Theme.h"

namespace mirel::notch {

namespace {

constexpr double kListRadius = 8;
constexpr double kListFill = 0.05;
constexpr int kChoiceRowHeight = 36;
constexpr auto kOpenClose = std::chrono::milliseconds(180);

} // namespace

MenuSelectionField::MenuSelectionField(MenuBarState& state, std::string field, const QString& title, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , field_(std::move(field))
    , header_(new SelectionHeader(title, this))
    , listBox_(new TintedBox(kListRadius, kListFill, this))
    , scroll_(new QScrollArea(listBox_))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new MenuText(title, menuFont(MenuMetrics::fieldTextSize), MenuTone::secondary, this));
    column->addWidget(header_);
    column->addWidget(listBox_);

    auto* boxLayout = new QVBoxLayout(listBox_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    styleScrollArea(scroll_);
    // Created without a parent: `setWidget` below hands it to the scroll area, which then owns it.
    auto* rows = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(2);
    // The trailing stretch keeps the rows at the top. `rebuildRows` inserts each row just before
    // it, at `count() - 1`.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(rows);
    // The list starts out taking no space. From here on, `showListMotion` alone decides whether it
    // is visible.
    listBox_->hide();
    listMotion_.changed = [this] { showListMotion(); };

    QObject::connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // The first refresh always builds rows, because `rowsBuilt_` is still false.
    refresh();
}

QWidget* MenuSelectionField::list() const
{
    return listBox_;
}

void MenuSelectionField::refresh()
{
    FieldView view = selectionFieldView(state_, field_);
    header_->setLabel(QString::fromStdString(view.label));
    header_->setEnabled(view.enabled);
    // `rowsBuilt_` forces the first build even when the view equals the default `shown_`, as an
    // empty choice list would. Without it, the list height would never be computed.
    if (!rowsBuilt_ || view.choices != shown_.choices || view.chosen != shown_.chosen)
        rebuildRows(view);
    shown_ = std::move(view);
    // A list that becomes available or unavailable while open shows or
    // goes at once: only the header's press moves it.
    double open = expanded_ && shown_.enabled ? 1 : 0;
    // It jumps only when the target changes, so an open or close already running toward the same
    // end is not cut short. For example, an open, enabled field that becomes disabled has target 0
    // and vanishes at once.
    if (open != listMotion_.target())
        listMotion_.jump(open);
}

void MenuSelectionField::setExpanded(bool expanded)
{
    expanded_ = expanded;
    header_->setExpanded(expanded, true);
    // Reduced motion is read on every press, so a change to the system setting takes effect on the
    // next open or close.
    listMotion_.setReduceMotion(motionReduced());
    // A disabled field still records `expanded_` as true but aims the list at 0. Its next refresh
    // while enabled opens the list.
    listMotion_.run(expanded_ && shown_.enabled ? 1 : 0, Timing::easeInOut(kOpenClose));
}

void MenuSelectionField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Its page hidden while the panel shows (another page chosen) leaves it
    // as it is.
    if (!expanded_ || window()->isVisible())
        return;
    // Clearing `expanded_` here is what makes the next show start closed, and `jump` skips the
    // closing animation.
    expanded_ = false;
    header_->setExpanded(false);
    listMotion_.jump(0);
}

void MenuSelectionField::showListMotion()
{
    double open = listMotion_.value();
    // The height scales with openness and is rounded. For example, a list height of 114 at
    // openness 0.5 gives a fixed height of 57.
    listBox_->setFixedHeight(int(std::lround(listHeight_ * open)));
    // At exactly 0 the box is hidden, so a closed list leaves no gap in the column.
    listBox_->setVisible(open > 0);
    // A list on its way shows no scroll bar for the height it does not have yet.
    bool moving = open > 0 && open < 1;
    scroll_->setVerticalScrollBarPolicy(moving ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The box fades only while moving; at rest, open or closed, it is fully opaque.
    setFade(listBox_, moving ? open : 1);
}

void MenuSelectionField::rebuildRows(const FieldView& view)
{
    rowsBuilt_ = true;
    // A row may be the one whose click runs now: it goes once the click is over.
    for (auto* row : rows_) {
        row->hide();
        rowsLayout_->removeWidget(row);
        row->deleteLater();
    }
    rows_.clear();
    // Reset so that a chosen value matching no choice leaves no checkmark and reports -1.
    checked_ = -1;
    for (const auto& choice : view.choices) {
        auto* row = new MenuRow;
        // Rows fill the list's 38 points a choice (spacing included).
        row->setFixedHeight(kChoiceRowHeight);
        row->setAccessibleName(QString::fromStdString(choice.label));
        auto* label = new MenuText(QString::fromStdString(choice.label), menuFont(MenuMetrics::controlTextSize));
        row->content()->addWidget(label, 1);
        // Only the first row whose value matches gets the checkmark. With choices "a", "b", "a"
        // and "a" chosen, row 0 is checked and row 2 is not.
        if (choice.value == view.chosen && checked_ < 0) {
            checked_ = int(rows_.size());
            row->content()->addWidget(new MenuSymbolView(QStringLiteral("checkmark"), QSizeF(11, 11)));
        }
        // The value is copied into the lambda, so the click still carries it after `view` is gone.
        QObject::connect(row, &QAbstractButton::clicked, this, [this, value = choice.value] { choose(value); });
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_.push_back(row);
    }
    // The height is recomputed from the new count and applied at once, so a list that is open
    // resizes to its new rows.
    listHeight_ = choiceListHeight(view.choices.size());
    showListMotion();
}

void MenuSelectionField::choose(const std::string& value)
{
    // The field stays alive through these: the form keeps fields by name.
    state_.changeAgent(field_, value);
    // The draft is changed first and flushed next. The list closes after both state calls have
    // returned.
    state_.flushAgent(false);
    setExpanded(false);
}

} // namespace mirel::notch
