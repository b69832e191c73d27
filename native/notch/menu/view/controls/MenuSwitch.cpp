/*
 * Draws an animated on/off capsule whose checked state follows the model rather than the click.
 * `nextCheckState` only reports the wanted state through `onToggle`, and a later `setOn` changes
 * the check and slides the knob. The animation feeds `position_`, a fraction from 0 to 1.
 * `paintEvent` uses that fraction to blend the track colour, the knob colour and the knob's place.
 */
#include "native/notch/menu/view/controls/MenuSwitch.h"

#include <QEasingCurve>

#include "native/notch/view/Transition.h"
#include <QPainter>

#include "native/notch/menu/view/controls/ControlRules.h"
#include "native/notch/menu/view/controls/MenuLook.h"
#include "native/notch/view/PaintBasics.h"

namespace mirel::notch {

namespace {

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// Linear interpolation: t = 0 gives `from`, 1 gives `to`, and 0.5 gives the midpoint.
double blend(double from, double to, double t)
{
    return from + (to - from) * t;
}

} // namespace

MenuSwitch::MenuSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(label); // the accessible name; the face never draws it
    setAccessibleName(label);
    // The size is fixed to the hint, so the face and the hit area always stay at kSwitchWidth by
    // kSwitchHeight.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    slide_.setDuration(150);
    slide_.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
}

void MenuSwitch::setOn(bool on)
{
    // A call with the current state returns early, so a running slide is not restarted.
    if (on == isChecked())
        return;
    setChecked(on);
    double target = on ? 1 : 0;
    slide_.stop();
    // While hidden, or with motion reduced, the knob jumps straight to its end position and skips
    // the slide.
    if (!isVisible() || motionReduced()) {
        position_ = target;
        update();
        return;
    }
    // Starting from the present position lets a reversal in mid-slide carry on from where the knob
    // is now.
    slide_.setStartValue(position_);
    slide_.setEndValue(target);
    slide_.start();
}

QSize MenuSwitch::sizeHint() const
{
    return {int(kSwitchWidth), int(kSwitchHeight)};
}

// This override keeps QAbstractButton from flipping the check itself on a click. Without
// `onToggle`, a click changes nothing.
void MenuSwitch::nextCheckState()
{
    // The binding decides: the face changes when the model says so.
    if (onToggle)
        onToggle(!isChecked());
}

bool MenuSwitch::hitButton(const QPoint& position) const
{
    // Only presses inside the rounded capsule count, not presses in the corners of the rectangle.
    return roundedPath(rect(), kSwitchHeight / 2).contains(QPointF(position));
}

void MenuSwitch::paintEvent(QPaintEvent*)
{
    // The face is drawn whole, then faded as one: the knob must not let
    // the track show through it.
    const qreal ratio = devicePixelRatioF();
    QImage face = clearPicture(QSizeF(kSwitchWidth, kSwitchHeight), ratio);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = MenuLook::fromPalette(palette()).dark;
    QRectF track(0, 0, kSwitchWidth, kSwitchHeight);
    painter.fillPath(roundedPath(track, kSwitchHeight / 2),
        grey(blend(switchTrackGrey(false, dark), switchTrackGrey(true, dark), position_)));
    const double knob = kSwitchHeight - 4;
    // The knob keeps a 2-pixel margin. Its x runs from 2 when off to kSwitchWidth - 2 - knob when
    // on.
    QRectF knobRect(blend(2, kSwitchWidth - 2 - knob, position_), 2, knob, knob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey(blend(switchKnobGrey(false), switchKnobGrey(true), position_)));
    painter.drawEllipse(knobRect);
    painter.end();

    QPainter window(this);
    // The whole face is faded at once by the opacity chosen for the enabled state.
    window.setOpacity(switchFaceOpacity(isEnabled()));
    window.drawImage(QPointF(0, 0), face);
}

} // namespace mirel::notch
