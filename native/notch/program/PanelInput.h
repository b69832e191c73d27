#pragma once
// What the widget's window hears from the whole application, whichever of
// its parts Qt hands it to: the panel's keys (Return sends, Escape closes,
// Control+Q quits, plain text typed anywhere in it goes to the prompt
// field), files dragged over the prompt row, right clicks, the presses
// that bring the keyboard back to the widget, and the panel's drag by its
// prompt row. Everything here runs on the GUI thread.

#include <QObject>
#include <QPoint>
#include <QPointF>

#include "native/notch/view/WindowDrag.h"

class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QWidget;

namespace mirel::notch {

class Controller;
class PanelWindow;

class PanelInput final : public QObject {
public:
    // Listens to the application for as long as it lives; `panel` outlives it.
    explicit PanelInput(PanelWindow& panel);
    ~PanelInput() override;

    // The server's time of the latest press that Qt gave a window of ours.
    unsigned long lastPressOnOurWindows() const { return lastPressOnOurWindows_; }
    // A drag of files at `position` (the panel's coordinates): accepted
    // over the prompt row, with the row's highlight.
    void answerDrag(QPointF position, QDragMoveEvent* event);
    // Files dropped: the selected tab's attachments.
    void takeDrop(QDropEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel's controller while one is attached.
    Controller* controller() const;
    void beginRowDrag(QPointF global);
    bool handleKey(QKeyEvent* event);
    // Whether plain text typed while `focused` has the keyboard goes to the
    // prompt field.
    bool handsTypingToField(const QWidget* focused) const;
    // Plain text typed while another part of the widget has the keyboard:
    // given to the prompt field, which takes the keyboard.
    bool typeIntoField(QKeyEvent* event);
    // The field's cue (its icon, beam and caret) shows where the typing
    // goes as the keyboard moves between the widget's parts.
    void followTypingWithTheCue(const QWidget* widget, bool focusIn);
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

    PanelWindow& panel_;
    // The window drag by the prompt row.
    WindowDrag rowDrag_;
    unsigned long lastPressOnOurWindows_ = 0;
};

} // namespace mirel::notch
