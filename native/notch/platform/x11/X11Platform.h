#pragma once
// The widget on a plain X server, with or without a window manager: the
// window's bounding and input shapes, the compositing manager watched,
// the keyboard asked of X and handed back through the window manager, the
// floating windows kept above and out of taskbars, and the desktop's raw
// input and computer use through the X server's extensions.

#include <optional>

#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/platform/x11/X11KeepAbove.h"

namespace mirel::notch {

class X11Platform : public DesktopPlatform {
public:
    bool windowFitsTheDrawing() const override { return false; }
    bool tellsPointerMotion() const override { return true; }
    // The raw input tells every motion already.
    bool windowsHearThePointer() const override { return false; }
    std::unique_ptr<WindowKeyboard> keyboardFor(QWidget& window) override;
    bool shapesWindows() const override { return true; }
    void setInputShape(QWidget& window, const std::optional<QRegion>& shape) override;
    void setBoundingShape(QWidget& window, const std::optional<QRegion>& shape) override;
    bool watchCompositor(QObject& context, std::function<void(bool compositing)> changed) override;
    std::optional<PanelHost::Frontmost> frontmostApplication(
        const std::vector<ApplicationToken>& ours) const override;
    void activate(ApplicationToken application) override;
    void endLaunch(QWidget& window, const std::string& startupId) override;
    void keepOutOfTaskbar(QWidget& window) override;
    void keepAbove(QWidget& window) override;
    void reserveStripAbove(QWidget& window) override;
    std::unique_ptr<QObject> holdKeyboardForMenu(QWidget& menu, bool unlessTheKeysComeHere) override;
    std::unique_ptr<DesktopInput> openInput() override;

private:
    // Made with the first window it keeps above.
    std::optional<X11KeepAbove> keepAbove_;
};

} // namespace mirel::notch
