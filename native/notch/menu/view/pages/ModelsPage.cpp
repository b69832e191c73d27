/*
 * Builds the models page as one column: an installed section whose rows open each model's page, a
 * recommended section whose rows start downloads, then two red failure texts. `rebuild` recreates
 * every widget from copies of the two model lists. `refresh` compares the state's lists with those
 * copies and either rebuilds or only re-applies each recommended row's decided look and the
 * failure texts. `recommended_` stays index-aligned with `shownRecommended_`, and `refresh` relies
 * on that.
 */
#include "native/notch/menu/view/pages/ModelsPage.h"

#include <QLayoutItem>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/MenuButtons.h"
#include "native/notch/menu/view/controls/MenuListLabel.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"
#include "native/notch/menu/view/controls/MenuText.h"
#include "native/notch/menu/view/pages/RecommendedModelRow.h"

namespace mirel::notch {

namespace {

// A section title, inset 10 at the sides and `top` above.
QWidget* sectionTitle(const char* text, int top)
{
    // The box has no parent here; the layout it is added to hands it to the page.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(MenuMetrics::inset, top, MenuMetrics::inset, 0);
    layout->addWidget(new MenuText(QString::fromUtf8(text), menuFont(MenuMetrics::rowTextSize, QFont::Medium)));
    return box;
}

// A failure in red, inset 10 all round, wrapping.
MenuText* failureText(QVBoxLayout* column)
{
    // The box is added to `column` here and the text is returned. `refresh` later shows or hides
    // the text through its parent box.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(MenuMetrics::insetAround);
    auto* text = new MenuText(QString(), menuFont(MenuMetrics::fieldTextSize), MenuTone::error);
    text->setMaxLines(0);
    layout->addWidget(text);
    column->addWidget(box);
    return text;
}

} // namespace

// `go_` receives the page a clicked installed row leads to.
ModelsPage::ModelsPage(MenuBarState& state, std::function<void(const MenuPage&)> go)
    : state_(state)
    , go_(std::move(go))
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(MenuMetrics::rowGap);
    // Builds at once, so the page has content before any outside `refresh`.
    rebuild();
}

void ModelsPage::rebuild()
{
    // Later, not now: the row whose click led here may still be on the stack.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget is hidden now so it vanishes from the column, and it is deleted only when
            // control returns to the event loop.
            widget->hide();
            widget->deleteLater();
        }
        // This deletes only the layout item. The widget's deletion was scheduled above.
        delete item;
    }
    // The old row pointers must go because their widgets are already scheduled for deletion.
    recommended_.clear();
    // The copies are what `refresh` compares against to notice a change in either list.
    shownModels_ = state_.models.get();
    shownRecommended_ = state_.recommendedModels.get();

    ModelsPageLayout layout = modelsPageLayout(state_);
    if (layout.installedTitle) {
        column_->addWidget(sectionTitle(sentences::kMenuInstalled, 0));
        // The click lambda captures the id by value and uses the row as context, so the connection
        // ends with the row.
        for (const MenuModel& model : shownModels_) {
            auto* row = new MenuRow;
            row->content()->addWidget(new MenuListLabel(QString::fromStdString(model.name),
                QString::fromStdString(model.summary()), QStringLiteral("cpu"), true));
            row->setAccessibleName(QString::fromStdString(model.name));
            QObject::connect(row, &QAbstractButton::clicked, row,
                [this, id = model.id] { go_(MenuPage::model(id)); });
            column_->addWidget(row);
        }
    }
    if (layout.recommendedTitle) {
        column_->addWidget(sectionTitle(sentences::kMenuRecommended, layout.recommendedTopInset));
        for (const MenuModel& model : shownRecommended_) {
            auto* row = new RecommendedModelRow(model);
            // A click asks the state for "download-model" with this model's id. Whether the button
            // can be clicked is set by `apply` in `refresh`.
            QObject::connect(row->button(), &QAbstractButton::clicked, row,
                [this, id = model.id] { state_.modelAction("download-model", id); });
            column_->addWidget(row);
            recommended_.push_back(row);
        }
    }
    // The download failure sits above the general error. Both start empty and are hidden by the
    // `refresh` just below.
    downloadError_ = failureText(column_);
    error_ = failureText(column_);
    // The lists now equal the copies, so this `refresh` takes its update path and does not rebuild
    // again.
    refresh();
}

void ModelsPage::refresh()
{
    // Any difference in either list rebuilds the page. `rebuild` ends by calling `refresh` itself,
    // which is why this returns.
    if (state_.models.get() != shownModels_ || state_.recommendedModels.get() != shownRecommended_) {
        rebuild();
        return;
    }
    // Index i names the same model in both vectors because `rebuild` filled them in one loop.
    for (std::size_t i = 0; i < recommended_.size(); ++i)
        recommended_[i]->apply(recommendedRow(state_, shownRecommended_[i]));
    // Each pair points at the state's own string. Its box is hidden while that string is empty.
    for (auto [text, value] : {std::pair{downloadError_, &state_.downloadError.get()}, {error_, &state_.error.get()}}) {
        text->setText(QString::fromStdString(*value));
        text->parentWidget()->setVisible(!value->empty());
    }
}

} // namespace mirel::notch
