/*
 * Draws one context-length button as bare centred text, with a rounded fill in the palette's
 * primary colour at low opacity behind it when it was built highlighted. `highlighted_` is set
 * only in the constructor, so a change of the length in force needs a new button. The size hint
 * pads the text so that every length gets at least its own width and a fixed height.
 */
#include "native/notch/menu/view/forms/ContextSizeButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuMetrics.h"

namespace mirel::notch {

namespace {

constexpr double kRadius = 7;
constexpr double kHighlight = 0.15;
constexpr int kVerticalInset = 8;

} // namespace

ContextSizeButton::ContextSizeButton(const QString& label, bool highlighted, QWidget* parent)
    : QAbstractButton(parent)
    , highlighted_(highlighted)
{
    setText(label);
    setAccessibleName(label);
    setFont(menuFont(MenuMetrics::controlTextSize));
    // No focus, so clicking a length leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ContextSizeButton::sizeHint() const
{
    QFontMetrics metrics(font());
    // Eight pixels of width beyond the text, and the font height plus eight above and below; a 16
    // px line gives a 32 px high button.
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 2 * kVerticalInset};
}

void ContextSizeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    MenuLook look = MenuLook::fromPalette(palette());
    if (highlighted_)
        painter.fillPath(roundedPath(rect(), kRadius), withOpacity(look.primary, kHighlight));
    painter.setFont(font());
    // Disabled buttons take the dimmed tone, so a busy page reads as resting without extra
    // drawing.
    painter.setPen(toneColour(look, MenuTone::primary, isEnabled()));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace mirel::notch
