#include "native/notch/menu/view/controls/MenuText.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

namespace mirel::notch {

MenuText::MenuText(QString text, QFont font, MenuTone tone, QWidget* parent)
    : QWidget(parent)
    , text_(std::move(text))
    , tone_(tone)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

void MenuText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

void MenuText::setTone(MenuTone tone)
{
    if (tone == tone_)
        return;
    tone_ = tone;
    update();
}

void MenuText::setMaxLines(int lines)
{
    maxLines_ = std::max(0, lines);
    // A wrapping text must be free to grow: a box layout holds a fixed
    // policy to the one-line size hint whatever height the width asks for.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maxLines_ != 1);
    policy.setVerticalPolicy(maxLines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    setSizePolicy(policy);
    updateGeometry();
}

void MenuText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

int MenuText::linesFor(int width) const
{
    if (maxLines_ == 1 || text_.isEmpty())
        return 1;
    QFontMetrics metrics(font());
    QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text_);
    int lines = std::max(1, (bounds.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
    return maxLines_ == 0 ? lines : std::min(lines, maxLines_);
}

QSize MenuText::sizeHint() const
{
    QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize MenuText::minimumSizeHint() const
{
    QFontMetrics metrics(font());
    return {std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("M…"))), metrics.height()};
}

int MenuText::heightForWidth(int width) const
{
    QFontMetrics metrics(font());
    int lines = linesFor(width);
    return metrics.height() + (lines - 1) * metrics.lineSpacing();
}

void MenuText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A wrapping text learns its real width only when it is laid out, and
    // a layout may have weighed its height at another width; the height
    // that width needs becomes its minimum, so the layout makes room.
    if (maxLines_ != 1) {
        int wanted = heightForWidth(width());
        if (wanted != minimumHeight())
            setMinimumHeight(wanted);
    }
}

void MenuText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(toneColour(MenuLook::fromPalette(palette()), tone_, isEnabled()));
    painter.setFont(font());
    QFontMetrics metrics(font());
    if (maxLines_ == 1) {
        painter.drawText(rect(), int(alignment_) | Qt::TextSingleLine,
            metrics.elidedText(text_, Qt::ElideRight, width()));
        return;
    }
    int lines = linesFor(width());
    QRect box(0, 0, width(), metrics.height() + (lines - 1) * metrics.lineSpacing());
    painter.setClipRect(box);
    painter.drawText(box, int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextWordWrap, text_);
}

} // namespace mirel::notch
