#include "native/notch/view/BlockColumn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QWidgetItem>

namespace mirel::notch {
namespace {

// A reply is measured at the width it is asked for and the width it is
// shown at; a few more cover a scroll bar coming and going.
constexpr std::size_t kKeptWidths = 4;

} // namespace

int viewHeightAt(QWidget* view, int width)
{
    QWidgetItem item(view);
    int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
    return std::max(0, height);
}

BlockColumn::BlockColumn(int spacing, QWidget* parent)
    : QWidget(parent)
    , spacing_(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BlockColumn::append(const std::vector<QWidget*>& views)
{
    if (views.empty())
        return;
    std::size_t first = views_.size();
    for (QWidget* view : views) {
        view->setParent(this);
        view->show();
        views_.push_back(view);
    }
    for (auto& [width, total] : totals_) {
        for (std::size_t i = first; i < views_.size(); ++i)
            total += (i > 0 ? spacing_ : 0) + viewHeightAt(views_[i], width);
    }
    if (placedWidth_ == width())
        place(first);
    else
        place(0);
    // Showing a view asks its parent for a layout pass; these views are
    // measured and placed already, so the pass would only measure all again.
    QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    updateGeometry();
}

int BlockColumn::heightForWidth(int width) const
{
    for (const auto& [known, total] : totals_) {
        if (known == width)
            return total;
    }
    int total = 0;
    for (std::size_t i = 0; i < views_.size(); ++i)
        total += (i > 0 ? spacing_ : 0) + viewHeightAt(views_[i], width);
    if (totals_.size() == kKeptWidths)
        totals_.erase(totals_.begin());
    totals_.emplace_back(width, total);
    return total;
}

QSize BlockColumn::sizeHint() const
{
    int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

QSize BlockColumn::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(1, width()))};
}

void BlockColumn::place(std::size_t from)
{
    placedWidth_ = width();
    int y = 0;
    if (from > 0 && from <= views_.size())
        y = views_[from - 1]->geometry().bottom() + 1 + spacing_;
    for (std::size_t i = from; i < views_.size(); ++i) {
        int height = viewHeightAt(views_[i], placedWidth_);
        views_[i]->setGeometry(0, y, placedWidth_, height);
        y += height + spacing_;
    }
}

void BlockColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != placedWidth_)
        place(0);
}

bool BlockColumn::event(QEvent* event)
{
    // A view's size changed on its own: measure all again.
    if (event->type() == QEvent::LayoutRequest) {
        totals_.clear();
        place(0);
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

} // namespace mirel::notch
