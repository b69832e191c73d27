/*
 * Builds one `MenuRow` per entry of `homeRows(state)`, and each row's press reports that entry's
 * destination through `choose`. `refresh` calls `homeRows` again and updates only which rows are
 * enabled and their subtitles, pairing entries with rows by index. Titles, icons and the number of
 * rows stay as first built.
 */
#include "native/notch/menu/view/pages/HomePage.h"

#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuText.h"

namespace mirel::notch {

HomePage::HomePage(const MenuBarState& state, std::function<void(HomeDestination)> choose)
    : state_(state)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(MenuMetrics::rowGap);
    for (const HomeRow& decided : homeRows(state)) {
        auto* row = new MenuRow(this);
        auto* label = new MenuListLabel(QString::fromStdString(decided.title), QString::fromStdString(decided.subtitle),
            QString::fromStdString(decided.icon), true);
        row->content()->addWidget(label);
        row->setAccessibleName(QString::fromStdString(decided.title));
        // `choose` and the destination are copied into the lambda. Using the row as the
        // connection's context drops the connection when the row goes.
        QObject::connect(row, &QAbstractButton::clicked, row,
            [choose, destination = decided.destination] { choose(destination); });
        column->addWidget(row);
        rows_.push_back(row);
        labels_.push_back(label);
    }
    auto* footer = new MenuText(
        QString::fromUtf8(sentences::kMenuDoubleTapHint), menuFont(MenuMetrics::noteTextSize), MenuTone::tertiary);
    footer->setAlignment(Qt::AlignCenter);
    // The stack's spacing of 4 and the footer's own inset of 6. A layout
    // puts its spacing once between two items and none around a spacer, so
    // the spacer is the whole inset.
    column->addSpacing(6);
    column->addWidget(footer);
    refresh();
}

void HomePage::refresh()
{
    auto decided = homeRows(state_);
    // Bounded by both sizes, so a different count of decided rows updates only the rows they share
    // and never indexes past either vector.
    for (std::size_t i = 0; i < decided.size() && i < rows_.size(); ++i) {
        rows_[i]->setEnabled(decided[i].enabled);
        labels_[i]->setSubtitle(QString::fromStdString(decided[i].subtitle));
    }
}

} // namespace mirel::notch
