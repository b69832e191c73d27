/*
 * Builds one row per service from `serviceRows(state_, false)`, keyed by id, each with a switch
 * and a hidden waiting line. `refresh` calls `serviceRows` again, passing `busy_`, and sets
 * subtitles, switches and waiting lines from it. Turning a switch on goes to `state_.connect`.
 * Turning it off sets `busy_`, sends "disconnect" and clears `busy_` when the answer comes. The
 * show and hide events track whether a failure was on screen and report it to the state once the
 * page goes.
 */
#include "native/notch/menu/view/forms/MenuServicesForm.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/BusySpinner.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuSwitch.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/forms/AccessFormDecisions.h"
#include "native/notch/menu/view/forms/AccessFormParts.h"
#include "native/notch/menu/view/forms/Inset.h"

namespace mirel::notch {

MenuServicesForm::MenuServicesForm(MenuBarState& state, QWidget* parent)
    : MenuPageView(parent)
    , state_(state)
{
    auto* column = headedColumn(this, sentences::kFormServices);

    // Rows are built with `busy` false. `refresh` finds them with `at()`, so the ids must match
    // the ones built here, or it throws `std::out_of_range`.
    for (const auto& service : serviceRows(state_, false)) {
        Row row;
        auto* line = new QWidget(this);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(MenuMetrics::rowPadding);
        lineLayout->setSpacing(12);
        row.label = new MenuListLabel(QString::fromStdString(service.title), std::nullopt,
            QString::fromStdString(service.icon), false, line);
        row.toggle = new MenuSwitch(QString::fromStdString(service.title), line);
        lineLayout->addWidget(row.label, 1);
        lineLayout->addWidget(row.toggle, 0, Qt::AlignVCenter);
        column->addWidget(line);
        // The id is captured by value, so every switch turns its own service.
        row.toggle->onToggle = [this, id = service.id](bool on) { turn(id, on); };

        // The waiting line is a separate widget placed just under the service's line. Only
        // `refresh` shows it, and only while that service's sign-in waits.
        row.waiting = new QWidget(this);
        auto* waitingLayout = new QHBoxLayout(row.waiting);
        waitingLayout->setContentsMargins(MenuMetrics::inset, 0, MenuMetrics::inset, 0);
        waitingLayout->setSpacing(8);
        waitingLayout->addWidget(new BusySpinner(row.waiting));
        waitingLayout->addWidget(new MenuText(QString::fromUtf8(sentences::kWaitingForSignIn),
            menuFont(MenuMetrics::noteTextSize), MenuTone::primary, row.waiting));
        waitingLayout->addStretch(1);
        row.cancel = new QPushButton(QString::fromUtf8(sentences::kFormCancel), row.waiting);
        row.cancel->setFont(menuFont(MenuMetrics::noteTextSize));
        waitingLayout->addWidget(row.cancel);
        // Its answer and any failure change nothing: `connecting` clears
        // when the running "connect" ends.
        QObject::connect(row.cancel, &QPushButton::clicked, this, [this] { state_.request("cancel-connect", nullptr); });
        column->addWidget(row.waiting);
        // The `Row` is stored by value; it holds only widget pointers owned by the page.
        rows_[service.id] = row;
    }

    failure_ = FailureText::addTo(column, this);
    column->addStretch(1);

    refresh();
}

void MenuServicesForm::refresh()
{
    // Passing `busy_` lets the rows reflect a disconnect sent from this page that has not yet been
    // answered.
    for (const auto& service : serviceRows(state_, busy_)) {
        const auto& row = rows_.at(service.id);
        row.label->setSubtitle(QString::fromStdString(service.account));
        row.toggle->setOn(service.on);
        row.toggle->setEnabled(service.enabled);
        row.waiting->setVisible(service.waiting);
    }
    failure_.show(state_.servicesError.get());
    // It is marked only while visible, so a failure that arrives while the page is hidden is not
    // counted as seen.
    if (isVisible() && !state_.servicesError.get().empty())
        failureShown_ = true;
}

void MenuServicesForm::showEvent(QShowEvent* event)
{
    MenuPageView::showEvent(event);
    // A failure already present when the page appears is marked as seen only by a refresh that
    // runs while the page is visible.
    refresh();
}

void MenuServicesForm::hideEvent(QHideEvent* event)
{
    MenuPageView::hideEvent(event);
    // The seen failure is reported once per showing, then the mark is reset for the next one.
    if (failureShown_)
        state_.connectFailureShown();
    failureShown_ = false;
}

void MenuServicesForm::turn(const std::string& id, bool on)
{
    if (on) {
        state_.connect(id);
        // Refreshes at once, so the switch shows what the state now says rather than the user's
        // flip.
        refresh();
        return;
    }
    busy_ = true;
    refresh();
    // `QPointer` guards the form, which the panel may have rebuilt or destroyed before the answer
    // comes. The raw state pointer relies on the state living for the whole run. The form is
    // refreshed before `servicesResult` is handed the answer.
    state_.request("disconnect", id, [state = &state_, form = QPointer<MenuServicesForm>(this)](auto answer, auto failure) {
        if (form) {
            form->busy_ = false;
            form->refresh();
        }
        state->servicesResult(answer, failure);
    });
}

} // namespace mirel::notch
