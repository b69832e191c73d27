#include "native/notch/view/PlainLabel.h"

#include <QPalette>

namespace mirel::notch {

QLabel* plainLabel(const QFont& font, QColor color)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace mirel::notch
