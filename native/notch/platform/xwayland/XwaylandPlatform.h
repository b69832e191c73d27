#pragma once
// The widget on Xwayland under a Wayland compositor: X11 but for the
// keyboard, which the compositor gives to X windows only through a window
// it manages (XwaylandKeyboard), and the window's size, which is only what
// the widget draws, as the compositor sends every click inside an X window
// to it whatever the window's shapes say (Xwayland 22 tells it of neither).

#include "native/notch/platform/x11/X11Platform.h"

namespace mirel::notch {

class XwaylandPlatform final : public X11Platform {
public:
    bool windowFitsTheDrawing() const override { return true; }
    bool tellsPointerMotion() const override { return false; }
    // Xwayland has the pointer while it is over an X window, and the
    // program's windows hear it come, move and go. GNOME Shell 43 leaves
    // out the exit straight onto a Wayland window: the widget stays
    // hovered then until the pointer comes over an X window, as it did
    // when it asked, for the X server kept the place it last saw.
    bool windowsHearThePointer() const override { return true; }
    std::unique_ptr<WindowKeyboard> keyboardFor(QWidget& window) override;
    std::unique_ptr<QObject> holdKeyboardForMenu(QWidget& menu, bool unlessTheKeysComeHere) override;
};

} // namespace mirel::notch
