#pragma once
// A menu text that wraps onto as many lines as it needs. A one-line text
// is fixed in height; a wrapping one must be free to grow, or a box layout
// caps it at one line whatever height it asks for at its width.

#include <QSizePolicy>

#include "native/notch/menu/view/controls/MenuText.h"

namespace mirel::notch {

inline MenuText* wrapped(MenuText* text)
{
    text->setMaxLines(0);
    QSizePolicy policy = text->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    text->setSizePolicy(policy);
    return text;
}

} // namespace mirel::notch
