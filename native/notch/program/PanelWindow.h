#pragma once
// The widget's one window: a frameless, translucent, always-on-top tool
// window as tall as the screen, transparent where the widget draws nothing.
// It is the controller's panel (shown, hidden, faded, moved, given the
// keyboard), hosts the widget view at the surface's place and keeps the
// window's shape to what it draws; what it hears from the whole
// application (keys, drops, right clicks, the drag by the prompt row) is
// PanelInput's. Everything here runs on the GUI thread.

#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QRegion>
#include <QWidget>

#include "native/notch/Controller.h"
#include "native/notch/PanelHost.h"
#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/program/PanelInput.h"
#include "native/notch/view/WidgetView.h"

namespace mirel::notch {

class PanelWindow final : public QWidget, public PanelHost {
public:
    // `platform` outlives the window.
    explicit PanelWindow(DesktopPlatform& platform);
    ~PanelWindow() override;

    // Makes the widget view for the controller's model and wires it up;
    // once, right after the controller exists. Its moving parts draw on
    // `frames` when given.
    void attach(Controller& controller, Theme theme, FrameListeners* frames = nullptr);
    // Lets go of the view before the controller goes: the view draws the
    // controller's model and writes to it until its last focus change.
    void detach();
    WidgetView* view() const { return view_.get(); }
    WindowKeyboard& keyboard() const { return *keyboard_; }
    // A pointer button went down somewhere on the screen, in any program's
    // window, at the server's `time`: one pressed outside the widget lets go
    // of a keyboard it holds (with no window manager, to the window
    // pressed), and where the desktop moves the keyboard without a word to
    // X (Xwayland) one that passed through the open widget takes it.
    void pointerPressedAnywhere(unsigned long time);
    // The double tap's second tap is underway (true) or not (false): the
    // keys typed meanwhile are held for the widget where the platform can.
    void secondTapUnderway(bool underway) { keyboard_->holdKeysForTap(underway); }

    // PanelHost
    void setAlpha(double alpha) override;
    double alpha() const override;
    void setIgnoresMouseEvents(bool ignore) override;
    bool ignoresMouseEvents() const override { return ignoresMouse_; }
    bool isVisible() const override { return QWidget::isVisible(); }
    void showInFront() override;
    void putAway() override;
    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void layoutNow() override;
    void takeKeyboard() override;
    void clearTextFocus() override;
    void closeOpenMenus() override;
    void endLaunch(const std::string& startupId) override;
    std::optional<Frontmost> frontmostApplication() const override;
    bool programIsActive() const override;
    void activate(ApplicationToken application) override;
    void returnKeyboardAfterMenu(ApplicationToken application) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class PanelInput;

    // The program's windows on the display server, the ones that hold the
    // keyboard for the widget included.
    std::vector<ApplicationToken> ourWindows() const;
    // Draws the model's latest state on the next turn of the event loop.
    void refreshSoon();
    // Places the view where the surface is and shows it only while expanded.
    void place();
    // Cuts the window down to what it shows when nothing blends it with the
    // desktop, and takes it off the screen while its alpha is 0.
    void applyShape();
    // The same once the layout has settled, on the next turn of the event
    // loop: a part of the surface appeared, left or changed its size.
    void shapeSoon();
    // Where the window fits the drawing: makes it the part of the surface
    // that draws something (the card, the prompt row and what stands beside them).
    void fitWindowToDrawing();
    // Lets clicks through wherever the widget draws nothing; `again` sets
    // the shape even when it has not changed.
    void applyInputShape(bool again);
    // Takes the keyboard for the window the way the display server allows.
    void askForKeyboard();

    DesktopPlatform& platform_;
    Controller* controller_ = nullptr;
    std::unique_ptr<WidgetView> view_;
    bool ignoresMouse_ = false;
    double alpha_ = 1;
    bool compositing_ = false;
    // What the window was last cut to; none: its whole rectangle.
    std::optional<QRegion> shape_;
    bool shapeQueued_ = false;
    // What clicks reach: the drawn outline, or nothing.
    QRegion inputShape_;
    // Where the window fits the drawing, it is the drawn part of the
    // surface alone, placed where the controller's frame would show it:
    // the frame's size, the surface's place in the frame, and where in it
    // the window sits.
    bool fitsSurface_ = false;
    QSize frameSize_;
    QRect surface_;
    QPoint surfaceOffset_;
    bool refreshQueued_ = false;
    std::unique_ptr<WindowKeyboard> keyboard_;
    // Made after the keyboard, whose own filter of the application's
    // events (under Xwayland) Qt then asks after this one's, and gone
    // before the view.
    PanelInput input_{*this};
};

} // namespace mirel::notch
