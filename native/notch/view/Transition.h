#pragma once
// The views' motion: a value that runs from where it stands towards a
// target (0 gone, 1 shown) over a fixed time with an easing, driven by
// Qt's animation clock. With reduce motion a run ends at once. `seek`
// stops the clock at a point of the current run, so a test draws exactly
// that frame.

#include <chrono>
#include <functional>

#include <QObject>
#include <QVariantAnimation>

class QWidget;

namespace mirel::notch {

// Draws `widget` at `opacity` (0 to 1) through an opacity effect, which it
// drops again at 1 so a widget at rest paints plainly.
void setFade(QWidget* widget, double opacity);

// Reduce motion for the whole program, as the desktop's setting is one
// for all its windows; read by every transition made after it is set.
void setMotionReduced(bool reduced);
bool motionReduced();

struct Timing {
    std::chrono::milliseconds duration{0};
    // Maps the share of time gone (0 to 1) to the share of the way gone.
    std::function<double(double)> ease;

    // Cubic-bezier curves of the usual names.
    static Timing easeInOut(std::chrono::milliseconds duration);
    static Timing easeOut(std::chrono::milliseconds duration);
    // A damped spring: `response` is its period in seconds, `damping` its
    // fraction of critical damping; it runs until it is within a
    // thousandth of its target.
    static Timing spring(double response, double damping);
};

class Transition final : public QObject {
public:
    explicit Transition(QObject* parent = nullptr);

    // Called on every frame and at the end of a run.
    std::function<void()> changed;

    void setReduceMotion(bool reduced) { reduced_ = reduced; }
    // Runs from the current value towards `target`; at once with reduce motion.
    void run(double target, const Timing& timing);
    // Sets the value without motion.
    void jump(double target);
    // Holds the clock at `share` (0 to 1) of the current run; at 1 the run ends.
    void seek(double share);

    double value() const { return value_; }
    double target() const { return to_; }
    bool running() const { return clock_.state() != QAbstractAnimation::Stopped; }

private:
    void show(double share);

    QVariantAnimation clock_;
    std::function<double(double)> ease_;
    double from_ = 0;
    double to_ = 0;
    double value_ = 0;
    bool reduced_;
};

} // namespace mirel::notch
