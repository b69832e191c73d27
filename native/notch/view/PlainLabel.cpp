#include "native/notch/view/PlainLabel.h"

#include <algorithm>

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>

#include "native/notch/view/GlassSurfaces.h"

namespace mirel::notch {
namespace {

// The backing's padding around the text, and its largest corner radius:
// a line stands on a capsule, a few lines on a rounded box.
constexpr int kBackingPaddingX = 10;
constexpr int kBackingPaddingY = 4;
constexpr double kBackingRadius = 10;

// A label that keeps the picture of its text while nothing it shows
// changes: QLabel lays its text out again on every paint, and the prompt
// field's placeholder is painted again with every frame of the beam that
// passes behind it. Selectable text is painted by QLabel itself, whose
// selection this picture would not follow.
class PlainLabel final : public QLabel {
public:
    explicit PlainLabel(const Theme* backing = nullptr) : backing_(backing) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        constexpr Qt::TextInteractionFlags kSelectable
            = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
        if ((textInteractionFlags() & kSelectable) || textFormat() != Qt::PlainText) {
            {
                QPainter painter(this);
                paintBacking(painter);
            }
            QLabel::paintEvent(event);
            return;
        }
        Drawn now{text(), font(), palette().color(foregroundRole()), size(), devicePixelRatioF(), alignment(),
            wordWrap(), isEnabled(), margin()};
        if (picture_.isNull() || !(now == drawn_)) {
            picture_ = QImage((QSizeF(now.size) * now.scale).toSize(), QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(now.scale);
            picture_.fill(Qt::transparent);
            QPainter layer(&picture_);
            paintBacking(layer);
            layer.setFont(now.font);
            int flags = int(QStyle::visualAlignment(layoutDirection(), now.alignment));
            if (now.wrap)
                flags |= Qt::TextWordWrap;
            QRect room = contentsRect().adjusted(now.margin, now.margin, -now.margin, -now.margin);
            style()->drawItemText(&layer, room, flags, palette(), now.enabled, now.text, foregroundRole());
            drawn_ = now;
        }
        QPainter(this).drawImage(QPointF(0, 0), picture_);
    }

private:
    // The backing, where the label has one: around the text as it wraps
    // in the label's contents.
    void paintBacking(QPainter& painter) const
    {
        if (!backing_ || text().isEmpty())
            return;
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QRect text = fontMetrics().boundingRect(room, flags, this->text());
        const QRectF plate
            = QRectF(text.adjusted(-kBackingPaddingX, -kBackingPaddingY, kBackingPaddingX, kBackingPaddingY)) & QRectF(rect());
        paintFrostedGlass(painter, plate, std::min(kBackingRadius, plate.height() / 2), *backing_);
    }

    const Theme* backing_;
    // What the picture shows.
    struct Drawn {
        QString text;
        QFont font;
        QColor color;
        QSize size;
        double scale = 1;
        Qt::Alignment alignment;
        bool wrap = false;
        bool enabled = true;
        int margin = 0;
        bool operator==(const Drawn&) const = default;
    };
    QImage picture_;
    Drawn drawn_;
};

QLabel* makeLabel(PlainLabel* label, const QFont& font, QColor color)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

QLabel* plainLabel(const QFont& font, QColor color)
{
    return makeLabel(new PlainLabel, font, color);
}

QLabel* backedLabel(const QFont& font, QColor color, const Theme& theme, QMargins room)
{
    QLabel* label = makeLabel(new PlainLabel(&theme), font, color);
    label->setContentsMargins(QMargins(kBackingPaddingX, kBackingPaddingY, kBackingPaddingX, kBackingPaddingY) + room);
    return label;
}

} // namespace mirel::notch
