#include "native/notch/view/Theme.h"

#include <QFontDatabase>

namespace mirel::notch {

QFont Theme::font(double points, QFont::Weight weight, bool monospace) const
{
    QFont font = monospace ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    if (!family.isEmpty() && !monospace)
        font.setFamily(family);
    // Points of the widget are logical pixels, as on the platform it was
    // drawn for; pixel sizes keep the layout independent of the screen's DPI.
    font.setPixelSize(qMax(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

Theme Theme::standard()
{
    return Theme{};
}

} // namespace mirel::notch
