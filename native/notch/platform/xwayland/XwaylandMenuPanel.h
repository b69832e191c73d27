#pragma once
// The menu panel, or another menu of the program's (the status button's
// right-click menu), under Xwayland. A Wayland compositor sends keys to
// Xwayland only while an X window it manages is active, and a click on a
// Wayland window never reaches X, so the panel's own grab of the pointer
// cannot hear it. While the panel shows it holds the keyboard the way the
// widget does (XwaylandKeyboard), so that it takes the typing from any
// window, Escape included; once the compositor has made the keyboard's
// window active, a Wayland window becoming active (the user's click on it,
// after which X names no window active) closes the panel, as a click
// outside it does on X11. On X11 nothing here happens.
//
// A menu that opens while the keys come to this program already (the
// widget holds them) may leave them where they are: the menu's own grab
// takes them, and the widget takes them back when the menu closes.

#include <QObject>
#include <QWidget>

#include "native/notch/platform/x11/X11ActiveWindowWatch.h"
#include "native/notch/platform/xwayland/XwaylandKeyboard.h"

namespace mirel::notch {

class XwaylandMenuPanel final : public QObject {
public:
    enum class Hold { Always, UnlessTheKeysComeHere };
    explicit XwaylandMenuPanel(QWidget& panel, Hold hold = Hold::Always);
    ~XwaylandMenuPanel() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activeWindowChanged(unsigned long active);

    QWidget& panel_;
    Hold hold_;
    XwaylandKeyboard keyboard_;
    X11ActiveWindowWatch activeWindow_;
    // Whether the window that holds the keyboard for the panel has been the
    // active one since the panel showed.
    bool held_ = false;
};

} // namespace mirel::notch
