#pragma once
// The widget and the program's own dialogs: About, Software Update, the
// computer-use alert, a save dialog. The widget's window is out of the
// window manager's hands and stays above every window it manages, so a
// dialog opened while the widget shows would open under it, its title bar
// hidden behind the card. The widget steps aside instead: it leaves the
// screen while one of the program's dialogs shows (still open, with its
// chat), and once the last one has closed it comes back with the keyboard,
// as an open by the user would. Opened by the user while a dialog shows,
// the widget keeps its place and the dialog moves beside the column its
// card takes as it grows down the screen.
//
// When a dialog that had the keyboard closes, the window manager hands the
// keyboard to a window of its own choice, and may do so after the widget
// took it: for a short while after coming back the widget takes it again
// whenever another window has it.

#include <QObject>
#include <QTimer>

#include "common/time/clock.h"

namespace mirel::notch {

class Controller;
class PanelWindow;

class DialogStepAside final : public QObject {
public:
    // The timer of the settling time, by its object name: it runs while the
    // widget keeps the keyboard after a dialog closed.
    static constexpr const char* kSettlingTimer = "keyboardSettling";
    // `clock` bounds the settling time after a dialog closed.
    DialogStepAside(PanelWindow& panel, Controller& controller, const mirel::Clock& clock);
    ~DialogStepAside() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dialogShown();
    void dialogHidden();
    // Moves each dialog that shows out of the widget's way.
    void standClearOfDialogs();
    void comeBack();
    // Takes the keyboard back from whatever window the window manager gave
    // it to, until the settling time is over.
    void keepKeyboard();

    PanelWindow& panel_;
    Controller& controller_;
    const mirel::Clock& clock_;
    bool steppedAside_ = false;
    QTimer settle_{this};
    mirel::Clock::Steady::time_point settleEnd_{};
};

// Whether one of the program's dialogs shows.
bool programDialogShows();

} // namespace mirel::notch
