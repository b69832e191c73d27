/*
 * Shows a proposed change as a card and passes the user's decision to State. The constructor
 * builds the fixed parts once: heading, a fixed note, a scrolling column of rows, error and status
 * lines, and Cancel beside the approve button. refresh reads state_.review, fills those parts from
 * reviewCardText, and rebuilds the rows and body only when the review's id or body differ from
 * what is shown. While a review exists, a one-second timer calls refresh, so the expired status
 * and the disabled approve button appear without any change in State.
 */
#include "native/notch/view/ReviewCardView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/view/HoverRepainted.h"
#include "native/notch/view/IconShapes.h"
#include "native/notch/view/Metrics.h"
#include "native/notch/view/PaintBasics.h"
#include "native/notch/view/PlainLabel.h"
#include "native/notch/view/ReviewCardText.h"
#include "native/notch/view/TextBlock.h"

namespace mirel::notch {

// A rounded button with an optional line icon before its title, drawn entirely in paintEvent;
// primary chooses a solid plate with light ink over a plate that only shows on hover.
class ReviewButton final : public HoverRepainted<QAbstractButton> {
    // The size it asks for and where it paints its icon and title.
    static constexpr int kPadding = 12;
    static constexpr int kPaddingVertical = 10;
    static constexpr int kIcon = 12;
    static constexpr int kIconGap = 6;

public:
    // Primary draws inkOnLight over the full plate, the other draws theme.primary ink over a plate
    // that is transparent until hovered.
    ReviewButton(bool primary, const Theme& theme, QWidget* parent = nullptr)
        : HoverRepainted(parent)
        , primary_(primary)
        , plate_(theme.plate)
        , ink_(primary ? theme.inkOnLight : theme.primary)
    {
        setFont(theme.font(theme.footnoteSize, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    void setIcon(ReviewIcon icon)
    {
        icon_ = icon;
        // The icon changes the width sizeHint reports, so the layout must ask again before
        // repainting.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        QFontMetrics metrics(font());
        // With an icon the width is 12 + 18 + title advance + 12; without one the 18 drops out.
        int iconWidth = icon_ == ReviewIcon::None ? 0 : kIcon + kIconGap;
        return {kPadding + iconWidth + metrics.horizontalAdvance(text()) + kPadding,
            kPaddingVertical + metrics.height() + kPaddingVertical};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled button keeps its look but paints everything at 40% opacity.
        if (!isEnabled())
            painter.setOpacity(0.4);
        // Plate opacity: primary 1, or 0.85 hovered; secondary 0, or 0.1 hovered.
        double fill = primary_ ? (hovered() ? 0.85 : 1) : (hovered() ? 0.1 : 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(plate_, fill));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        double x = kPadding;
        if (icon_ != ReviewIcon::None) {
            // The icon is a 12-point square centred vertically at the left padding.
            QRectF iconRect(x, height() / 2.0 - kIcon / 2.0, kIcon, kIcon);
            painter.setPen(QPen(ink_, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(
                lineIconPath(icon_ == ReviewIcon::Paperplane ? LineIcon::Paperplane : LineIcon::Check, iconRect));
            x += kIcon + kIconGap;
        }
        painter.setPen(ink_);
        painter.setFont(font());
        // The title starts after the icon, if any, and is clipped before the right padding.
        painter.drawText(QRectF(x, 0, width() - x - kPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
private:
    bool primary_;
    QColor plate_;
    QColor ink_;
    ReviewIcon icon_ = ReviewIcon::None;
};

namespace {

// Selectable labels take only mouse selection, not keyboard selection.
QLabel* label(const QString& text, const QFont& font, QColor color, bool selectable = false)
{
    auto* l = plainLabel(font, color);
    l->setText(text);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

// The body's box: a dark, rounded well.
class BodyBox final : public QWidget {
public:
    explicit BodyBox(QColor fill) : fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    QColor fill_;
};

} // namespace

ReviewCardView::ReviewCardView(State& state, const Theme& theme, std::function<double()> now, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , theme_(theme)
    , now_(std::move(now))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(
        CardMetrics::cardPadding, CardMetrics::cardPadding, CardMetrics::cardPadding, CardMetrics::cardPadding);
    layout->setSpacing(CardMetrics::cardSpacing);
    // Heading, error, status and the approve title start empty and are filled by refresh.
    heading_ = label({}, theme.font(theme.titleSize, QFont::Medium), theme.primary);
    layout->addWidget(heading_);
    layout->addWidget(
        label(QString::fromUtf8(sentences::kNothingChanges), theme.font(theme.footnoteSize), theme.secondary));

    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    auto* scroller = new QScrollArea;
    scroller->setWidget(rows_);
    // The rows follow the viewport's width, and horizontal scrolling is off, so long values must
    // wrap or clip rather than scroll sideways.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleScrollArea(scroller);
    // Stretch 1 gives the scrolling rows all spare height, keeping the status and buttons at the
    // bottom.
    layout->addWidget(scroller, 1);

    error_ = label({}, theme.font(theme.captionSize), theme.error);
    layout->addWidget(error_);
    status_ = label({}, theme.font(theme.captionSize), theme.secondary);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new ReviewButton(false, theme);
    cancel_->setText(QString::fromUtf8(sentences::kCancel));
    approve_ = new ReviewButton(true, theme);
    buttons->addWidget(cancel_);
    buttons->addWidget(approve_);
    layout->addLayout(buttons);
    // A click only hands the decision to State; the card changes when State changes and refresh
    // runs again.
    connect(cancel_, &QAbstractButton::clicked, this, [this] { state_.decideReview(false); });
    connect(approve_, &QAbstractButton::clicked, this, [this] { state_.decideReview(true); });

    // The expiry shows within a second of passing.
    expiry_.setInterval(1000);
    // The timer is started by refresh, not here, so it ticks only while a review is shown.
    connect(&expiry_, &QTimer::timeout, this, [this] { refresh(); });
}

void ReviewCardView::refresh()
{
    const auto& review = state_.review.get();
    // With no review the timer stops and the widgets keep their last content.
    if (!review) {
        expiry_.stop();
        return;
    }
    // Started only when idle, so frequent refreshes do not keep pushing the next tick back.
    if (!expiry_.isActive())
        expiry_.start();
    // The clock is read on each refresh, which is how the timer ticks turn a pending request into
    // an expired one.
    auto card = reviewCardText(*review, now_(), state_.reviewWaiting);
    heading_->setText(q(card.heading));
    status_->setText(q(card.status));
    error_->setText(q(state_.reviewError));
    // The error line takes no space when there is no error.
    error_->setVisible(!state_.reviewError.get().empty());
    approve_->setText(q(card.approveTitle));
    approve_->setIcon(card.approveIcon);
    approve_->setEnabled(card.approveEnabled);
    cancel_->setEnabled(card.cancelEnabled);

    // Rows change only with the review itself.
    if (shownReview_ == review->id + card.body)
        return;
    // The key is the id followed by the body: a timer tick with the same review keeps the existing
    // row widgets, so a selection in a value survives the refresh.
    shownReview_ = review->id + card.body;
    // Each item is removed and its widget deleted; the trailing stretch has no widget, so only its
    // item is deleted.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& row : card.rows) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(label(q(row.label), theme_.font(theme_.captionSize), theme_.secondary));
        // Values are selectable so the user can copy an address or title; labels are not.
        column->addWidget(label(q(row.value), theme_.font(theme_.footnoteSize), theme_.primary, true));
        rowsLayout_->addWidget(box);
    }
    auto* body = new BodyBox(theme_.reviewBodyFill);
    auto* inside = new QVBoxLayout(body);
    inside->setContentsMargins(12, 12, 12, 12);
    TextBlock::Style bodyStyle{theme_.font(theme_.footnoteSize, QFont::Normal, true), theme_.primary, false, true};
    // The body is a TextBlock with an empty opener, so its links are shown but never opened from
    // this card.
    inside->addWidget(new TextBlock(card.body, bodyStyle, theme_, nullptr));
    rowsLayout_->addWidget(body);
    // The stretch keeps rows and body at the top when they are shorter than the scroll area.
    rowsLayout_->addStretch(1);
}

void ReviewCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_.reviewCardFill);
    // The fill is drawn first, then a one-pixel edge inset by half a pixel so the stroke lies on
    // pixel centres inside the rect; the radius shrinks by the same half pixel to follow the
    // fill's curve.
    painter.drawRoundedRect(frame, theme_.reviewCardRadius, theme_.reviewCardRadius);
    painter.setPen(QPen(theme_.reviewCardEdge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), theme_.reviewCardRadius - 0.5,
        theme_.reviewCardRadius - 0.5);
}

} // namespace mirel::notch
