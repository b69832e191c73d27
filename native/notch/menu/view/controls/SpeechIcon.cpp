/*
 * Paints the speech glyph. At each paint a fresh renderer loads Speech.svg from the resource
 * folder and fits it into the 22 by 22 frame. When the file fails to load, the built-in
 * person.wave.2 symbol is drawn instead.
 */
#include "native/notch/menu/view/controls/SpeechIcon.h"

#include <QPainter>
#include <QSvgRenderer>

#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/menu/view/controls/MenuResources.h"
#include "native/notch/menu/view/controls/MenuSymbols.h"

namespace mirel::notch {

namespace {

constexpr double kFrame = 22;
// The symbol's own size at the system font's default size.
constexpr double kSymbolNatural = 17;

} // namespace

SpeechIcon::SpeechIcon(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(int(kFrame), int(kFrame));
}

bool SpeechIcon::resourceLoads()
{
    // The renderer is built the same way as in `paintEvent`, so this answers whether the next
    // paint uses the file.
    QSvgRenderer renderer(menuResourcePath(QStringLiteral("Speech.svg")));
    return renderer.isValid();
}

void SpeechIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = toneColour(MenuLook::fromPalette(palette()), MenuTone::primary, isEnabled());
    QRectF frame(0, 0, kFrame, kFrame);
    QSvgRenderer renderer(menuResourcePath(QStringLiteral("Speech.svg")));
    if (renderer.isValid()) {
        paintTemplateSvg(painter, renderer, frame, colour);
        return;
    }
    // The fallback keeps the symbol at its natural 17 rather than stretching it to 22. It is
    // centred, leaving 2.5 on each side.
    QRectF natural(0, 0, kSymbolNatural, kSymbolNatural);
    natural.moveCenter(frame.center());
    (void)paintMenuSymbol(painter, QStringLiteral("person.wave.2"), natural, colour);
}

} // namespace mirel::notch
