/*
 * Paints a download progress capsule: a full-width track in the primary colour at 0.18, and a
 * white capsule from the left whose width comes from downloadBarFraction. setFraction stores the
 * raw value and repaints only when it changes, and each paint turns it into a width again.
 */
#include "native/notch/menu/view/controls/DownloadBar.h"

#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"

namespace mirel::notch {

DownloadBar::DownloadBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(int(kDownloadBarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DownloadBar::setFraction(std::optional<double> fraction)
{
    // Equal values skip the repaint; two empty optionals compare equal, while NaN never equals
    // itself.
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

double DownloadBar::filledWidth() const
{
    // The share is clamped to 0…1 before scaling; a 50-wide bar at 0.425 gives 21.25.
    return width() * downloadBarFraction(fraction_);
}

void DownloadBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = kDownloadBarHeight / 2;
    painter.fillPath(roundedPath(QRectF(0, 0, width(), kDownloadBarHeight), radius),
        withOpacity(MenuLook::fromPalette(palette()).primary, 0.18));
    double filled = filledWidth();
    // At a share of 0 no white capsule is drawn, so only the track shows.
    if (filled > 0)
        painter.fillPath(roundedPath(QRectF(0, 0, filled, kDownloadBarHeight), radius),
            toneColour(MenuLook::fromPalette(palette()), MenuTone::white, true));
}

} // namespace mirel::notch
