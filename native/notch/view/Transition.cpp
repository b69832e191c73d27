/*
 * Drives the views' eased values. A Transition feeds its QVariantAnimation's 0-to-1 progress
 * through the current easing in show and maps the result onto the span from from_ to to_. run and
 * jump stop the clock first, so a new run always starts from the value showing, and changed
 * follows every change of value.
 */
#include "native/notch/view/Transition.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QWidget>
#include <QPointF>

namespace mirel::notch {

namespace {

// This file reads the flag only when a Transition is made, so setting it later leaves existing
// transitions as they are.
std::atomic<bool> reducedEverywhere{false};

Timing bezier(std::chrono::milliseconds duration, QPointF first, QPointF second)
{
    auto curve = std::make_shared<QEasingCurve>(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) and ends at (1, 1); first and second are its two control
    // points.
    curve->addCubicBezierSegment(first, second, QPointF(1, 1));
    return {duration, [curve](double share) { return curve->valueForProgress(share); }};
}

} // namespace

void setFade(QWidget* widget, double opacity)
{
    // At full opacity the effect is removed, and Qt deletes it.
    if (opacity >= 1) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(fade);
    }
    fade->setOpacity(opacity);
}

void setMotionReduced(bool reduced)
{
    reducedEverywhere = reduced;
}

bool motionReduced()
{
    return reducedEverywhere;
}

Timing Timing::easeInOut(std::chrono::milliseconds duration)
{
    return bezier(duration, QPointF(0.42, 0), QPointF(0.58, 1));
}

Timing Timing::easeOut(std::chrono::milliseconds duration)
{
    return bezier(duration, QPointF(0, 0), QPointF(0.58, 1));
}

Timing Timing::spring(double response, double damping)
{
    // Example: response 0.5 and damping 1 give natural ≈ 12.57, decay ≈ 12.57 and ringing 0, so
    // seconds = ln 1000 / 12.57 ≈ 0.55 and the run lasts 550 ms.
    const double natural = 2 * M_PI / response;
    const double decay = damping * natural;
    const double ringing = natural * std::sqrt(std::max(0.0, 1 - damping * damping));
    // Until the envelope is under a thousandth.
    const double seconds = std::log(1000.0) / decay;
    auto duration = std::chrono::milliseconds(std::lround(seconds * 1000));
    return {duration, [=](double share) {
                // The last frame lands exactly on the target, whatever the spring still has left.
                if (share >= 1)
                    return 1.0;
                double t = share * seconds;
                double envelope = std::exp(-decay * t);
                // At damping 1 or more ringing is 0, and the non-oscillating form is used.
                if (ringing <= 0)
                    return 1 - envelope * (1 + decay * t);
                return 1 - envelope * (std::cos(ringing * t) + decay / ringing * std::sin(ringing * t));
            }};
}

Transition::Transition(QObject* parent)
    : QObject(parent)
    , reduced_(motionReduced())
{
    clock_.setStartValue(0.0);
    clock_.setEndValue(1.0);
    QObject::connect(&clock_, &QVariantAnimation::valueChanged, this, [this](const QVariant& share) {
        show(share.toDouble());
    });
    // The end is drawn at share 1, so value_ finishes exactly at to_.
    QObject::connect(&clock_, &QAbstractAnimation::finished, this, [this] { show(1); });
}

void Transition::run(double target, const Timing& timing)
{
    clock_.stop();
    if (reduced_ || timing.duration.count() <= 0 || target == value_) {
        jump(target);
        return;
    }
    // Starting from value_ lets a run that interrupts another continue from where it stands.
    from_ = value_;
    to_ = target;
    ease_ = timing.ease;
    clock_.setDuration(int(timing.duration.count()));
    clock_.start();
}

void Transition::jump(double target)
{
    clock_.stop();
    from_ = to_ = value_ = target;
    if (changed)
        changed();
}

void Transition::seek(double share)
{
    if (!running())
        return;
    if (share >= 1) {
        clock_.stop();
        show(1);
        return;
    }
    // Paused rather than stopped, so running() stays true and later seeks still apply.
    clock_.pause();
    clock_.setCurrentTime(int(std::lround(share * clock_.duration())));
    show(share);
}

void Transition::show(double share)
{
    double eased = share >= 1 ? 1 : (ease_ ? ease_(share) : share);
    value_ = from_ + (to_ - from_) * eased;
    if (changed)
        changed();
}

} // namespace mirel::notch
