#include "native/notch/view/TextBlock.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTextCursor>

#include "native/notch/view/MarkdownBlock.h"
#include "native/notch/view/MarkdownInline.h"

namespace mirel::notch {

TextBlock::TextBlock(const std::string& text, const Style& style, const Theme& theme, LinkOpener opener,
    QWidget* parent)
    : QWidget(parent)
    , style_(style)
    , opener_(std::move(opener))
{
    document_.setDocumentMargin(0);
    document_.setDefaultFont(style.font);
    QTextOption option;
    option.setWrapMode(style.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document_.setDefaultTextOption(option);
    QTextCursor cursor(&document_);
    QTextCharFormat base;
    base.setForeground(style.color);
    base.setFont(style.font);
    if (!style.inlineMarkdown) {
        cursor.insertText(QString::fromStdString(text), base);
    } else {
        for (const auto& span : parseInlineMarkdown(text)) {
            QTextCharFormat format = base;
            if (span.strong)
                format.setFontWeight(QFont::DemiBold);
            if (span.emphasis)
                format.setFontItalic(true);
            if (span.strike)
                format.setFontStrikeOut(true);
            if (span.code) {
                QFont mono = theme.font(style.font.pixelSize() * 0.92, QFont::Normal, true);
                format.setFont(mono, QTextCharFormat::FontPropertiesSpecifiedOnly);
                format.setBackground(QColor(255, 255, 255, 26));
            }
            if (!span.link.empty()) {
                format.setAnchor(true);
                format.setAnchorHref(QString::fromStdString(span.link));
                format.setForeground(theme.link);
            }
            cursor.insertText(QString::fromStdString(span.text), format);
        }
    }
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (style.wrap) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

int TextBlock::heightForWidth(int width) const
{
    QTextDocument* measure = const_cast<QTextDocument*>(&document_);
    measure->setTextWidth(style_.wrap ? width : -1);
    return int(std::ceil(measure->size().height()));
}

QSize TextBlock::sizeHint() const
{
    QTextDocument* measure = const_cast<QTextDocument*>(&document_);
    measure->setTextWidth(-1);
    QSizeF natural = measure->size();
    if (style_.wrap && width() > 0)
        return {int(std::ceil(natural.width())), heightForWidth(width())};
    return {int(std::ceil(natural.width())), int(std::ceil(natural.height()))};
}

QSize TextBlock::minimumSizeHint() const
{
    if (!style_.wrap)
        return sizeHint();
    return {10, heightForWidth(qMax(width(), 10))};
}

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    document_.setTextWidth(style_.wrap ? width() : -1);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, style_.color);
    document_.documentLayout()->draw(&painter, context);
}

QString TextBlock::linkAt(QPointF point)
{
    document_.setTextWidth(style_.wrap ? width() : -1);
    return document_.documentLayout()->anchorAt(point);
}

void TextBlock::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(linkAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void TextBlock::mouseReleaseEvent(QMouseEvent* event)
{
    QString link = linkAt(event->position());
    if (event->button() != Qt::LeftButton || link.isEmpty())
        return QWidget::mouseReleaseEvent(event);
    std::string url = link.toStdString();
    if (markdownLinkOpens(url) && opener_)
        opener_(url);
}

void openLinkWithSystem(const std::string& url)
{
    QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
}

} // namespace mirel::notch
