#pragma once
// The widget's one window: a frameless, translucent, always-on-top tool
// window as tall as the screen, transparent where the widget draws nothing.
// It is the controller's panel (shown, hidden, faded, moved, given the
// keyboard), hosts the widget view at the surface's place, takes file
// drops over the prompt row, and handles the panel's keys: Return sends,
// Escape closes, Control+Q quits. Everything here runs on the GUI thread.

#include <memory>
#include <optional>
#include <vector>

#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "native/notch/Controller.h"
#include "native/notch/PanelHost.h"
#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/view/WidgetView.h"
#include "native/notch/view/WindowDrag.h"

namespace mirel::notch {

class PanelWindow final : public QWidget, public PanelHost {
public:
    // `platform` outlives the window.
    explicit PanelWindow(DesktopPlatform& platform);
    ~PanelWindow() override;

    // Makes the widget view for the controller's model and wires it up;
    // once, right after the controller exists. Its moving parts draw on
    // `frames` when given.
    void attach(Controller& controller, Theme theme, FrameTicks* frames = nullptr);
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
    std::optional<Frontmost> frontmostApplication() const override;
    bool programIsActive() const override;
    void activate(ApplicationToken application) override;
    void returnKeyboardAfterMenu(ApplicationToken application) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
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
    // Where the window fits the drawing: makes it the part of the surface
    // that draws something (the card, the prompt row and what stands beside them).
    void fitWindowToDrawing();
    // Lets clicks through wherever the widget draws nothing; `again` sets
    // the shape even when it has not changed.
    void applyInputShape(bool again);
    void beginRowDrag(QPointF global);
    // Takes the keyboard for the window the way the display server allows.
    void askForKeyboard();
    bool handleKey(QKeyEvent* event);
    // Plain text typed while another part of the widget has the keyboard:
    // given to the prompt field, which takes the keyboard.
    bool typeIntoField(QKeyEvent* event);
    // A right click on `widget`: the menu of the text under it, or else the
    // widget's own; true when it was shown here.
    bool showContextMenuFor(QWidget* widget, QPoint global);
    void showContextMenu(QPoint global);
    // After a press: the keyboard stays with the prompt field unless a text
    // took it.
    void keepKeyboardForText();
    // Gives the window the keyboard once the widget's own menu is done,
    // while the widget stays open, and the prompt field the focus (or
    // `keeper`, a text whose selection is to be copied).
    void returnKeyboardToField(QWidget* keeper = nullptr);
    bool dragAllowed(QPointF position, const QMimeData* mime, Qt::DropActions actions) const;
    // A drag of files at `position` (this window's coordinates): accepted
    // over the prompt row, with the row's highlight.
    void answerDrag(QPointF position, QDragMoveEvent* event);
    // Files dropped: the selected tab's attachments.
    void takeDrop(QDropEvent* event);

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
    // Where it fits the drawing, the window is the drawn part of the surface alone,
    // placed where the controller's frame would show it: the frame's size,
    // the surface's place in the frame, and where in it the window sits.
    bool fitsSurface_ = false;
    QSize frameSize_;
    QRect surface_;
    QPoint surfaceOffset_;
    bool refreshQueued_ = false;
    // The window drag by the prompt row.
    WindowDrag rowDrag_;
    std::unique_ptr<WindowKeyboard> keyboard_;
    // The server's time of the latest press that Qt gave a window of ours.
    unsigned long lastPressOnOurWindows_ = 0;
};

} // namespace mirel::notch
