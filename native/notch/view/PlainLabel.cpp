#include "native/notch/view/PlainLabel.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>

namespace mirel::notch {
namespace {

// A label that keeps the picture of its text while nothing it shows
// changes: QLabel lays its text out again on every paint, and the prompt
// field's placeholder is painted again with every frame of the beam that
// passes behind it. Selectable text is painted by QLabel itself, whose
// selection this picture would not follow.
class PlainLabel final : public QLabel {
public:
    PlainLabel() = default;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        constexpr Qt::TextInteractionFlags kSelectable
            = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
        if ((textInteractionFlags() & kSelectable) || textFormat() != Qt::PlainText) {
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

} // namespace

QLabel* plainLabel(const QFont& font, QColor color)
{
    auto* label = new PlainLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace mirel::notch
