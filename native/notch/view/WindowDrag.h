#pragma once
// Moving the panel by hand: a press on the prompt row moves it at once, a
// press in the prompt field only once it has travelled 4 points (a shorter
// press is a click that places the caret). X11 without a window manager
// moves nothing by itself, so the window follows the pointer here.

#include <optional>

#include <QPoint>
#include <QPointF>

class QWidget;

namespace mirel::notch {

// What a press in the prompt field has become so far.
enum class FieldPress {
    Standard, // Shift held: the field extends its selection as usual
    Undecided, // not yet 4 points away: still a click
    DragWindow,
};

FieldPress fieldPress(bool shiftHeld, QPointF pressedAt, QPointF now);

// The straight-line travel (in points) from which a press drags the window.
inline constexpr double kFieldDragTravel = 4;

class WindowDrag {
public:
    // `window` is the top-level widget to move; `global` the press's place.
    void begin(QWidget* window, QPointF global);
    void follow(QPointF global);
    void end();
    bool active() const { return window_ != nullptr; }

private:
    QWidget* window_ = nullptr;
    QPointF origin_;
    QPoint frameAtPress_;
};

} // namespace mirel::notch
