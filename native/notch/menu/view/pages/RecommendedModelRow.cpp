/*
 * Builds one recommended model's row: a `MenuRow` button holding the model's label and three
 * trailing indicators. They are the arrow, the spinner, and a stack of bar over per cent,
 * `kProgressWidth` wide. `apply` takes a `RecommendedRow` and sets the button's enabled state and
 * tooltip, shows the one indicator it names, and passes the fraction and per cent text on. The
 * constructor applies a default value, so a new row shows the arrow.
 */
#include "native/notch/menu/view/pages/RecommendedModelRow.h"

#include <QVBoxLayout>

#include "native/notch/menu/view/controls/DownloadBar.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSymbolView.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/controls/BusySpinner.h"

namespace mirel::notch {
namespace {

// The download's bar and its share under it take this width at the row's end.
constexpr int kProgressWidth = 50;

} // namespace

RecommendedModelRow::RecommendedModelRow(const MenuModel& model, QWidget* parent)
    : QWidget(parent)
    , button_(new MenuRow(this))
    , arrow_(new MenuSymbolView(QStringLiteral("arrow.down"), QSizeF(16, 16)))
    , spinner_(new BusySpinner)
    , progress_(new QWidget)
    , bar_(new DownloadBar)
    , percent_(new MenuText(QString(), menuFont(MenuMetrics::noteTextSize)))
{
    // The button fills the whole row with no margin around it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(button_);

    button_->content()->setSpacing(12);
    // Stretch 1 lets the label take the free width, so the indicators sit at the trailing edge.
    button_->content()->addWidget(
        new MenuListLabel(QString::fromStdString(model.name), QString::fromStdString(model.summary()), "cpu", false), 1);

    auto* stack = new QVBoxLayout(progress_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    bar_->setFixedWidth(kProgressWidth);
    percent_->setAlignment(Qt::AlignCenter);
    stack->addWidget(bar_, 0, Qt::AlignHCenter);
    stack->addWidget(percent_, 0, Qt::AlignHCenter);
    // The container and the bar share the same fixed width, so the centred per cent lines up under
    // the bar.
    progress_->setFixedWidth(kProgressWidth);

    // All three indicators are always in the layout; `apply` keeps two of them hidden.
    button_->content()->addWidget(arrow_, 0, Qt::AlignVCenter);
    button_->content()->addWidget(spinner_, 0, Qt::AlignVCenter);
    button_->content()->addWidget(progress_, 0, Qt::AlignVCenter);
    button_->setAccessibleName(QString::fromStdString(model.name));
    // A default `RecommendedRow` is enabled, has no help text, shows the download arrow and has no
    // fraction.
    apply({});
}

void RecommendedModelRow::apply(const RecommendedRow& decided)
{
    using Indicator = RecommendedRow::Indicator;
    button_->setEnabled(decided.enabled);
    button_->setToolTip(QString::fromStdString(decided.help));
    // `indicator` holds one value, so exactly one of the three is visible after each `apply`.
    arrow_->setVisible(decided.indicator == Indicator::download);
    spinner_->setVisible(decided.indicator == Indicator::spinner);
    progress_->setVisible(decided.indicator == Indicator::bar);
    // The fraction is passed even while the bar is hidden, and it is empty when this model is not
    // downloading.
    bar_->setFraction(decided.fraction);
    percent_->setText(QString::fromStdString(decided.percent));
}

} // namespace mirel::notch
