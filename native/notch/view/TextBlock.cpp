/*
 * Shows text through a QTextDocument it owns: the constructor turns spans into character formats,
 * and every size query goes through sizeAt, which keeps up to eight width and size pairs. Painting
 * and hit testing go through layOutAtOwnWidth instead; it shares laidOutWidth_ with sizeAt, so the
 * document is laid out again only when the width changes. The selection is two document positions,
 * anchor_ and position_. Mouse presses, drags and double clicks move them; the copy and select-all
 * keys read or set them. Blocks that join one WholeBlock coordinate select-all and copy through
 * that shared object and its list of live segments.
 */
#include "native/notch/view/TextBlock.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTextCursor>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownInline.h"

namespace mirel::notch {

namespace {

std::vector<InlineSpan> spansOf(const std::string& text, bool inlineMarkdown)
{
    if (inlineMarkdown)
        return parseInlineMarkdown(text);
    // Without Markdown the whole text is one unformatted span.
    return {InlineSpan{.text = text}};
}

} // namespace

TextBlock::TextBlock(const std::string& text, const Style& style, const Theme& theme, LinkOpener opener,
    QWidget* parent)
    : TextBlock(spansOf(text, style.inlineMarkdown), style, theme, std::move(opener), parent)
{
}

TextBlock::TextBlock(const std::vector<InlineSpan>& spans, const Style& style, const Theme& theme,
    LinkOpener opener, QWidget* parent)
    : QWidget(parent)
    , style_(style)
    , opener_(std::move(opener))
{
    document_.setDocumentMargin(0);
    document_.setDefaultFont(style.font);
    QTextOption option;
    // A word too long for the line breaks anywhere rather than running past the width.
    option.setWrapMode(style.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document_.setDefaultTextOption(option);
    QTextCursor cursor(&document_);
    QTextCharFormat base;
    base.setForeground(style.color);
    base.setFont(style.font);
    for (const auto& span : spans) {
        // Each span starts from the base format, so one span's bold or link never carries into the
        // next.
        QTextCharFormat format = base;
        if (span.strong)
            format.setFontWeight(QFont::DemiBold);
        if (span.emphasis)
            format.setFontItalic(true);
        if (span.strike)
            format.setFontStrikeOut(true);
        if (span.code) {
            QFont mono = theme.font(style.font.pixelSize() * 0.92, QFont::Normal, true);
            // FontPropertiesSpecifiedOnly merges only the properties the mono font sets, instead
            // of replacing the whole font.
            format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
            format.setBackground(theme.inlineCodeFill);
        }
        if (!span.link.empty()) {
            // The anchor is what anchorAt finds when linkAt hit-tests a point.
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(span.link));
            format.setForeground(theme.link);
        }
        cursor.insertText(QString::fromStdString(span.text), format);
    }
    setMouseTracking(true);
    // Takes the keyboard only when clicked, for the copy keys.
    setFocusPolicy(Qt::ClickFocus);
    selectionFill_ = theme.accent;
    // Selected text is painted over with the accent colour at 45% alpha.
    selectionFill_.setAlphaF(0.45f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width is declared only for wrapping blocks; a block that does not wrap has one
    // size.
    if (style.wrap) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

QSizeF TextBlock::sizeAt(int width) const
{
    for (const auto& [known, size] : measured_) {
        // A hit returns the kept size without touching the layout, even if the document is
        // currently laid out at another width.
        if (known == width)
            return size;
    }
    if (laidOutWidth_ != width) {
        document_.setTextWidth(width);
        laidOutWidth_ = width;
    }
    ++layouts_;
    QSizeF size = document_.size();
    constexpr std::size_t kKeptWidths = 8;
    // The ninth distinct width drops the oldest entry, first in first out.
    if (measured_.size() == kKeptWidths)
        measured_.erase(measured_.begin());
    measured_.emplace_back(width, size);
    return size;
}

void TextBlock::layOutAtOwnWidth()
{
    // A block that does not wrap uses -1, the same width as sizeAt(-1), so measuring and painting
    // share one layout.
    int width = style_.wrap ? this->width() : -1;
    if (laidOutWidth_ == width)
        return;
    document_.setTextWidth(width);
    laidOutWidth_ = width;
    ++layouts_;
}

int TextBlock::heightForWidth(int width) const
{
    // Heights round up: 20.3 becomes 21, so the last line is never cut off.
    return int(std::ceil(sizeAt(style_.wrap ? width : -1).height()));
}

QSize TextBlock::sizeHint() const
{
    // The width always comes from the unwrapped text; a wrapping block that already has a width
    // reports its height at that width.
    QSizeF natural = sizeAt(-1);
    if (style_.wrap && width() > 0)
        return {int(std::ceil(natural.width())), heightForWidth(width())};
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

QSize TextBlock::minimumSizeHint() const
{
    if (!style_.wrap)
        return sizeHint();
    // A wrapping block may shrink to 10 pixels wide, its height measured at its current width or
    // 10, whichever is larger.
    return {10, heightForWidth(qMax(width(), 10))};
}

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    layOutAtOwnWidth();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, style_.color);
    // Equal ends mean no selection, so none is painted.
    if (anchor_ != position_) {
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = selection();
        selected.format.setBackground(selectionFill_);
        context.selections.append(selected);
    }
    document_.documentLayout()->draw(&painter, context);
}

QTextCursor TextBlock::selection() const
{
    QTextCursor cursor(&document_);
    cursor.setPosition(anchor_);
    // The cursor keeps the anchor, so a selection dragged backwards is still one range.
    cursor.setPosition(position_, QTextCursor::KeepAnchor);
    return cursor;
}

QString TextBlock::selectedText() const
{
    // Qt marks line ends inside a selection with U+2029.
    return selection().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

int TextBlock::positionAt(QPointF point)
{
    layOutAtOwnWidth();
    int at = document_.documentLayout()->hitTest(point, Qt::FuzzyHit);
    // FuzzyHit gives the nearest position for points beside the text; a negative result is taken
    // as the start.
    return at < 0 ? 0 : at;
}

void TextBlock::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to QWidget, so a right click passes on to whatever opens the menu.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    beginSelection(event->position(), event->modifiers());
}

void TextBlock::beginSelection(QPointF point, Qt::KeyboardModifiers modifiers)
{
    // A press in a selected block starts a selection of its own.
    letGoOfWholeBlock();
    int at = positionAt(point);
    // Shift keeps the old anchor, so a shift-click extends the existing selection.
    if (!(modifiers & Qt::ShiftModifier))
        anchor_ = at;
    position_ = at;
    selecting_ = true;
    // Focus is needed for the copy keys to arrive in keyPressEvent.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    update();
}

void TextBlock::extendSelection(QPointF point)
{
    if (!selecting_)
        return;
    position_ = positionAt(point);
    update();
}

void TextBlock::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    QTextCursor word(&document_);
    word.setPosition(positionAt(event->position()));
    word.select(QTextCursor::WordUnderCursor);
    // The selection becomes the word's range; selecting_ is cleared so moves after the double
    // click do not extend it.
    anchor_ = word.anchor();
    position_ = word.position();
    selecting_ = false;
    update();
}

void TextBlock::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && anchor_ != position_) {
        // The whole block's text is copied only when it was selected as a whole and a text
        // function was given; otherwise only this segment's selection is copied.
        bool whole = whole_ && whole_->selected && whole_->text;
        QGuiApplication::clipboard()->setText(whole ? whole_->text() : selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // Without a WholeBlock, select-all stays within this block.
        if (!whole_)
            return selectAll();
        whole_->selected = true;
        for (TextBlock* segment : whole_->segments) {
            // Destroyed segments are null QPointers and are skipped.
            if (segment)
                segment->selectAll();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextBlock::selectAll()
{
    anchor_ = 0;
    // characterCount counts the document's final paragraph separator, so the last selectable
    // position is one less.
    position_ = document_.characterCount() - 1;
    update();
}

void TextBlock::letGoOfWholeBlock()
{
    if (!whole_ || !whole_->selected)
        return;
    whole_->selected = false;
    for (TextBlock* segment : whole_->segments) {
        // This segment is left alone: the caller sets its own ends right after.
        if (segment && segment != this) {
            segment->anchor_ = segment->position_;
            segment->update();
        }
    }
}

void TextBlock::joinWholeBlock(std::shared_ptr<WholeBlock> whole)
{
    whole_ = std::move(whole);
    // Destroyed segments are pruned before this one is added, so the list does not grow with dead
    // entries.
    std::erase_if(whole_->segments, [](const QPointer<TextBlock>& segment) { return !segment; });
    whole_->segments.push_back(this);
    // A segment made while its block is selected shows as selected.
    if (whole_->selected)
        selectAll();
}

void TextBlock::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // One selection at a time: the block that lost the keyboard lets go of its own.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        anchor_ = position_;
        update();
        letGoOfWholeBlock();
    }
}

QString TextBlock::linkAt(QPointF point)
{
    layOutAtOwnWidth();
    return document_.documentLayout()->anchorAt(point);
}

void TextBlock::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging with the left button extends the selection; a plain move only picks the pointer
    // shape over links.
    if (selecting_ && (event->buttons() & Qt::LeftButton))
        return extendSelection(event->position());
    setCursor(linkAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void TextBlock::mouseReleaseEvent(QMouseEvent* event)
{
    // The selection ends before the link check, so a click on a link clears selecting_ either way.
    endSelection();
    QString link = linkAt(event->position());
    // A press that selected text is not a click on its link.
    if (event->button() != Qt::LeftButton || link.isEmpty() || anchor_ != position_)
        return QWidget::mouseReleaseEvent(event);
    // The link opens only if markdownLinkTarget accepts it and an opener was given; an empty
    // opener leaves links inert.
    if (auto target = markdownLinkTarget(link.toStdString()); target && opener_)
        opener_(*target);
}

void openLinkWithSystem(const std::string& url)
{
    // Started detached so it is not waited for; the URL goes as a single argument, never through a
    // shell.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

} // namespace mirel::notch
