#include "native/notch/view/WidgetView.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/view/AccessibilityHiding.h"
#include "native/notch/view/GlassSurfaces.h"
#include "native/notch/view/GreyedLook.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/MarginSelection.h"
#include "native/notch/view/MarkdownReplyView.h"
#include "native/notch/view/MediaControls.h"
#include "native/notch/view/MessageActions.h"
#include "native/notch/view/Metrics.h"
#include "native/notch/view/PaintBasics.h"
#include "native/notch/view/PlainLabel.h"
#include "native/notch/view/ReviewCardView.h"
#include "native/notch/view/SurfaceLayout.h"

namespace mirel::notch {
namespace {

// The scroll bar's width and a gap.
constexpr int kScrollBarClearance = kScrollBarWidth + 6;
// The sent message's padding, and the room it leaves at its left, so a
// long message stays apart from the reply's left edge.
constexpr int kBubblePadding = 12;
constexpr int kBubbleLeftRoom = 12;
// The review card lies this far in on its frosted surface.
constexpr int kReviewInset = 12;

// What the conversation card's height follows: its content and its width.
std::size_t cardContentKey(const ChatTab& tab, double width)
{
    std::size_t key = std::hash<std::string>{}(tab.id);
    auto mix = [&key](std::size_t value) { key ^= value + 0x9e3779b97f4a7c15ULL + (key << 6) + (key >> 2); };
    mix(std::hash<std::string>{}(tab.sentMessage));
    mix(std::hash<std::string>{}(tab.response));
    mix(tab.pending);
    for (const GeneratedMedia& item : tab.media)
        mix(std::hash<std::string>{}(item.id));
    mix(std::hash<double>{}(width));
    return key;
}

// The frosted card behind the conversation.
class FrostedCard final : public QWidget {
public:
    FrostedCard(const Theme& theme, double radius)
        : theme_(theme)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintFrostedGlass(painter, QRectF(rect()), radius_, theme_);
    }

private:
    const Theme& theme_;
    double radius_;
};

// The user's own message in its bubble: as wide as its text up to the
// width it is given, and as tall as its lines wrapped at that width.
class Bubble final : public QLabel {
public:
    explicit Bubble(QColor fill) : fill_(fill) {}

    // A layout asks at the column's width; the bubble wraps at its own.
    int heightForWidth(int width) const override { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
};

// The spinning dots of "Thinking…" stand still: a static mark keeps the
// card from repainting while the model thinks.
class ProgressMark final : public QWidget {
public:
    explicit ProgressMark(QColor color) : color_(color) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(1.5, 1.5, 11, 11), 90 * 16, -270 * 16);
    }

private:
    QColor color_;
};

} // namespace

WidgetView::WidgetView(State& state, Theme theme, WidgetViewActions actions, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , theme_(std::move(theme))
    , actions_(std::move(actions))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(theme_.font(theme_.bodySize));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, theme_.primary);
    palette.setColor(QPalette::Text, theme_.primary);
    setPalette(palette);

    column_ = new QWidget(this);
    setHiddenFromAccessibility(column_, false);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(
        CardMetrics::columnMargin, CardMetrics::columnTop, CardMetrics::columnMargin, CardMetrics::columnMargin);
    columnLayout_->setSpacing(CardMetrics::columnSpacing);
    columnLayout_->setSizeConstraint(QLayout::SetNoConstraint);

    // The lines outside the card stand over other windows: each on a
    // backing of its own.
    preparing_ = backedLabel(theme_.font(theme_.calloutSize), theme_.primary, theme_);
    preparing_->setText(QString::fromUtf8(sentences::kPreparing));
    columnLayout_->addWidget(preparing_);

    composer_ = new ComposerView(state, theme_,
        {.now = actions_.now,
            .frames = actions_.frames,
            .stopComputer = actions_.stopComputer,
            .openFile = actions_.openFile,
            .heightChanged = [this] {
                if (!refreshing_)
                    reportSize();
            }});
    columnLayout_->addWidget(composer_);

    card_ = new FrostedCard(theme_, theme_.cardRadius);
    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(
        CardMetrics::cardPadding, CardMetrics::cardPadding, CardMetrics::cardPadding, CardMetrics::cardPadding);
    scroller_ = new QScrollArea;
    scroller_->setObjectName(QStringLiteral("conversationScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleScrollArea(scroller_);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(CardMetrics::cardSpacing);
    sent_ = new Bubble(theme_.bubble);
    sent_->setObjectName(QStringLiteral("sentMessage"));
    // Its own text colour: the scroll area's style sheet gives the content
    // the application's palette, whose text is dark.
    QPalette ink = sent_->palette();
    ink.setColor(QPalette::WindowText, theme_.primary);
    ink.setColor(QPalette::Text, theme_.primary);
    sent_->setPalette(ink);
    sent_->setTextFormat(Qt::PlainText);
    sent_->setWordWrap(true);
    sent_->setFont(theme_.font(theme_.bodySize));
    sent_->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
    sent_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message and its buttons at the right edge, the buttons under it.
    auto* sentColumn = new QVBoxLayout;
    sentColumn->setSpacing(4);
    sentColumn->addWidget(sent_, 0, Qt::AlignRight);
    sentActions_ = new MessageActions(theme_, actions_.readAloud, true);
    sentColumn->addWidget(sentActions_);
    stack->addLayout(sentColumn);
    thinking_ = new QWidget;
    auto* thinkingRow = new QHBoxLayout(thinking_);
    thinkingRow->setContentsMargins(0, 0, 0, 0);
    thinkingRow->setSpacing(8);
    thinkingRow->addWidget(new ProgressMark(theme_.secondary));
    auto* thinkingText = plainLabel(theme_.font(theme_.footnoteSize), theme_.secondary);
    thinkingText->setText(QString::fromUtf8(sentences::kThinking));
    thinkingRow->addWidget(thinkingText);
    thinkingRow->addStretch(1);
    stack->addWidget(thinking_);
    reply_ = new MarkdownReplyView(theme_, actions_.openLink);
    // A long reply comes in slices; each one may grow the card.
    reply_->onGrown([this] { refresh(); });
    stack->addWidget(reply_);

    replyActions_ = new MessageActions(theme_, actions_.readAloud);
    replyActions_->setObjectName(QStringLiteral("replyActions"));
    stack->addWidget(replyActions_);
    mediaColumn_ = new QVBoxLayout;
    mediaColumn_->setSpacing(CardMetrics::cardSpacing);
    stack->addLayout(mediaColumn_);
    stack->addStretch(1);
    scroller_->setWidget(content);
    cardLayout->addWidget(scroller_);
    new MarginSelection({card_, content}, *reply_, *scroller_->viewport());
    columnLayout_->addWidget(card_);

    voiceError_ = backedLabel(theme_.font(theme_.captionSize), theme_.secondary, theme_);
    voiceError_->setObjectName(QStringLiteral("voiceError"));
    voiceError_->setTextInteractionFlags(Qt::TextSelectableByMouse); // to copy it into a search
    columnLayout_->addWidget(voiceError_);
    otherPending_ = backedLabel(theme_.font(theme_.captionSize), theme_.secondary, theme_);
    otherPending_->setText(QString::fromUtf8(sentences::kAnotherChatResponding));
    columnLayout_->addWidget(otherPending_);
    columnLayout_->addStretch(1);

    // The review card lies on a frosted surface of its own, over the faded
    // column.
    reviewSurface_ = new FrostedCard(theme_, theme_.cardRadius);
    reviewSurface_->setParent(this);
    auto* reviewLayout = new QVBoxLayout(reviewSurface_);
    reviewLayout->setContentsMargins(kReviewInset, kReviewInset, kReviewInset, kReviewInset);
    review_ = new ReviewCardView(state_, theme_, actions_.now);
    reviewLayout->addWidget(review_);
    reviewSurface_->hide();

    // Over the composer's top-left corner while the pointer is on the widget.
    IconButton::Look closeLook{.icon = LineIcon::Close,
        .frame = ControlMetrics::smallButtonFrame,
        .iconSize = 14,
        .stroke = 1.6,
        .backed = true};
    closeButton_ = new IconButton(closeLook, theme_, this);
    closeButton_->setObjectName(QStringLiteral("closeMirel"));
    closeButton_->setAccessibleName(QString::fromUtf8(sentences::kCloseMirel));
    closeButton_->setHighlighted(true);
    closeButton_->hide();
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.close)
            actions_.close();
    });
}

WidgetView::~WidgetView()
{
    // The field gives up the keyboard while this view is still whole: a
    // focus change during the base class's teardown would reach the model,
    // whose listeners redraw this view.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
}

void WidgetView::refresh()
{
    if (refreshing_) {
        // A size report changed the model on its way: the view is drawn
        // again once this pass is over, with what it led to.
        if (!refreshQueued_) {
            refreshQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                refreshQueued_ = false;
                refresh();
            });
        }
        return;
    }
    ++work_.refreshes;
    refreshing_ = true;
    bool agent = state_.selectedAgent() != nullptr;
    preparing_->setVisible(!agent);
    composer_->setVisible(agent);
    if (agent) {
        composer_->refresh();
        refreshConversation();
    } else {
        card_->hide();
    }
    const std::string& voiceError = state_.voiceState().error;
    voiceError_->setText(QString::fromStdString(voiceError));
    voiceError_->setVisible(agent && !voiceError.empty());
    otherPending_->setVisible(agent && state_.anyPending() && !state_.chats().current().pending);

    closeButton_->setVisible(agent && state_.widgetHovered && !state_.draggingWidget);
    bool greyed = dynamic_cast<GreyedLook*>(graphicsEffect()) != nullptr;
    if (state_.draggingWidget != greyed)
        setGraphicsEffect(state_.draggingWidget ? new GreyedLook(this) : nullptr);
    closeButton_->raise();
    placeCloseButtonWindow();

    bool reviewing = state_.review.get().has_value();
    reviewSurface_->setVisible(reviewing);
    column_->setEnabled(!reviewing);
    setHiddenFromAccessibility(column_, reviewing);
    if (reviewing) {
        auto* fade = new QGraphicsOpacityEffect(column_);
        fade->setOpacity(0.18);
        column_->setGraphicsEffect(fade);
        review_->refresh();
    } else if (column_->graphicsEffect()) {
        column_->setGraphicsEffect(nullptr);
    }

    reportSize();
    refreshing_ = false;
    update();
}

void WidgetView::reportSize()
{
    // The panel sizes this view from the surface size the controller
    // derives from this report.
    int height = naturalHeight();
    layoutOverlay();
    Size wanted{state_.contentWidth, double(height)};
    if (wanted != reported_ && actions_.resize) {
        reported_ = wanted;
        ++work_.sizeReports;
        actions_.resize(wanted);
    }
}

void WidgetView::refreshConversation()
{
    const ChatTab& tab = state_.chats().current();
    bool show = !tab.response.empty() || !tab.sentMessage.empty();
    card_->setVisible(show);
    bool replied = !tab.pending && !tab.response.empty();
    // A reply out of sight keeps none of its views: a long one holds memory.
    if (!show || !replied)
        reply_->setSource({});
    if (!show)
        return;
    QString sent = QString::fromStdString(tab.sentMessage);
    sent_->setText(sent);
    sent_->setVisible(!sent.isEmpty());
    thinking_->setVisible(tab.pending);
    reply_->setVisible(replied);
    replyActions_->setVisible(replied);
    auto reading = actions_.readingText ? actions_.readingText() : std::nullopt;
    const std::string& speechModel = state_.voice().configuration().speechModel;
    sentActions_->setVisible(!sent.isEmpty());
    if (!sent.isEmpty())
        sentActions_->setMessage(tab.sentMessage, reading, speechModel, state_.computerRunning);
    if (replied) {
        reply_->setSource(tab.response);
        replyActions_->setMessage(tab.response, reading, speechModel, state_.computerRunning);
    }
    refreshMedia(tab.media);
    // The card grows with its content from 28 to 460 points, then scrolls.
    // Whether it scrolls is decided at the card's full width: room made for
    // a scroll bar narrows the text, and must never be what decides whether
    // the bar is needed, or the bar would come and go for ever.
    int contentHeight = fitCardContent(0);
    bool scrolls = contentHeight > kLargestCard;
    if (scrolls)
        contentHeight = fitCardContent(kScrollBarClearance);
    scroller_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    int settled = cardHeight_.settle(cardContentKey(tab, state_.contentWidth), contentHeight);
    scroller_->setFixedHeight(int(responseScrollHeight(settled)));
    // Qt lays out what just appeared (the message actions' buttons among
    // it) in passes it posts; measure once more after them, so the card
    // grows to fit instead of scrolling its last row away.
    if (!remeasureQueued_) {
        remeasureQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refresh();
            remeasureQueued_ = false;
        });
    }
}

int WidgetView::fitCardContent(int clearance)
{
    const int inner = int(state_.contentWidth) - 2 * CardMetrics::columnMargin - 2 * CardMetrics::cardPadding;
    QWidget* content = scroller_->widget();
    QLayout* stack = content->layout();
    stack->setContentsMargins(0, 0, clearance, 0);
    // The bubble is as wide as its text and padding, up to the card's width
    // less its room at the left.
    int widest = inner - kBubbleLeftRoom - clearance;
    int textWidth = QFontMetrics(sent_->font()).horizontalAdvance(sent_->text());
    sent_->setFixedWidth(std::max(0, std::min(widest, textWidth + 2 * kBubblePadding + 2)));
    return stack->hasHeightForWidth() ? stack->totalHeightForWidth(inner) : content->sizeHint().height();
}

void WidgetView::refreshMedia(const std::vector<GeneratedMedia>& media)
{
    // Rebuilt only when the list changes, so a preview keeps its picture
    // and its error while other parts of the tab change.
    if (media == shownMedia_)
        return;
    shownMedia_ = media;
    while (QLayoutItem* item = mediaColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    MediaActions mediaActions = actions_.media;
    // A picture decoded later grows the card.
    mediaActions.thumbnailShown = [this] { refresh(); };
    for (const auto& item : media)
        mediaColumn_->addWidget(new MediaView(item, theme_, mediaActions));
}

int WidgetView::naturalHeight()
{
    if (state_.review.get())
        return int(state_.reviewHeight);
    int width = int(state_.contentWidth);
    column_->setFixedWidth(width);
    // Size changes of the children reach their layouts through posted
    // layout requests; they are served now so the height is current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLayout* layout = column_->layout();
    layout->invalidate();
    layout->activate();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

QRect WidgetView::promptRowGeometry() const
{
    QRect row = composer_->promptRowGeometry();
    return row.translated(composer_->mapTo(this, QPoint(0, 0)));
}

QRegion WidgetView::visibleOutline() const
{
    QRegion outline;
    auto place = [this](const QWidget* part) { return QRect(part->mapTo(this, QPoint(0, 0)), part->size()); };
    if (reviewSurface_->isVisibleTo(this)) {
        // The chat column still shows, faded, around the review card.
        outline += roundedRegion(place(reviewSurface_), theme_.cardRadius);
    }
    if (composer_->isVisibleTo(this))
        outline += composer_->visibleOutline().translated(composer_->mapTo(this, QPoint(0, 0)));
    if (card_->isVisibleTo(this))
        outline += roundedRegion(place(card_), theme_.cardRadius);
    // The lines of text draw their backings alone.
    const std::array<QLabel*, 3> lines{preparing_, voiceError_, otherPending_};
    for (std::size_t index = 0; index < lines.size(); ++index) {
        QLabel* line = lines[index];
        if (line->isVisibleTo(this))
            outline += lineOutlines_[index].of(*line).translated(place(line).topLeft());
    }
    // A close button in a window of its own is none of this view's.
    if (!closeWindow_ && closeButton_->isVisibleTo(this))
        outline += QRegion(place(closeButton_), QRegion::Ellipse);
    return outline;
}

void WidgetView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

void WidgetView::layoutOverlay()
{
    column_->setGeometry(0, 0, width(), height());
    reviewSurface_->setGeometry(rect().adjusted(CardMetrics::columnMargin, CardMetrics::columnTop,
        -CardMetrics::columnMargin, -CardMetrics::columnMargin));
    // Offset up and left of the composer's corner, kept inside the surface.
    QPoint composerCorner = composer_->mapTo(this, QPoint(0, composer_->height() - composer_->promptRowGeometry().height()));
    closeAt_ = QPoint(std::max(0, composerCorner.x() - 6), std::max(0, composerCorner.y() - 10));
    if (closeWindow_)
        placeCloseButtonWindow();
    else
        closeButton_->move(closeAt_);
}

void WidgetView::giveTheCloseButtonItsOwnWindow()
{
    if (closeWindow_)
        return;
    // As the widget's window: out of the window manager's hands, above the
    // other windows, never taking the keyboard (a click on the button
    // closes the widget, which hands the keyboard back).
    closeWindow_ = std::make_unique<QWidget>(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
            | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    closeWindow_->setAttribute(Qt::WA_TranslucentBackground);
    closeWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    closeWindow_->setAttribute(Qt::WA_QuitOnClose, false);
    closeWindow_->setWindowTitle(QString::fromUtf8(sentences::kCloseMirel));
    const bool shown = closeButton_->isVisibleTo(this);
    closeButton_->setParent(closeWindow_.get());
    closeButton_->move(0, 0);
    closeButton_->setVisible(shown);
    closeWindow_->resize(closeButton_->size());
    placeCloseButtonWindow();
}

void WidgetView::placeCloseButtonWindow()
{
    if (!closeWindow_)
        return;
    const bool shown = closeButton_->isVisibleTo(closeWindow_.get()) && isVisible() && window()->windowOpacity() > 0;
    if (!shown) {
        if (closeWindow_->isVisible())
            closeWindow_->hide();
        return;
    }
    closeWindow_->setWindowOpacity(window()->windowOpacity());
    const QPoint at = mapToGlobal(closeAt_);
    if (closeWindow_->pos() != at)
        closeWindow_->move(at);
    if (!closeWindow_->isVisible()) {
        closeWindow_->show();
        closeWindow_->raise();
    }
}

void WidgetView::paintEvent(QPaintEvent*)
{
}

} // namespace mirel::notch
