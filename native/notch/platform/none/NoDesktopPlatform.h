#pragma once
// The widget where Qt runs on no X server (a Wayland session without X, the
// offscreen platform of the tests): the window is Qt's alone, nothing shapes
// it or keeps it above others, and no raw input or computer use is there.

#include "native/notch/platform/DesktopPlatform.h"

namespace mirel::notch {

class NoDesktopPlatform final : public DesktopPlatform {
public:
    bool windowFitsTheDrawing() const override { return false; }
    bool tellsPointerMotion() const override { return false; }
    bool windowsHearThePointer() const override { return false; }
    std::unique_ptr<WindowKeyboard> keyboardFor(QWidget& window) override;
    bool shapesWindows() const override { return false; }
    void setInputShape(QWidget&, const std::optional<QRegion>&) override {}
    void setBoundingShape(QWidget&, const std::optional<QRegion>&) override {}
    bool watchCompositor(QObject&, std::function<void(bool)>) override { return false; }
    std::optional<PanelHost::Frontmost> frontmostApplication(const std::vector<ApplicationToken>&) const override
    {
        return std::nullopt;
    }
    void activate(ApplicationToken) override {}
    void keepOutOfTaskbar(QWidget&) override {}
    void keepAbove(QWidget&) override {}
    void reserveStripAbove(QWidget&) override {}
    std::unique_ptr<QObject> holdKeyboardForMenu(QWidget&, bool) override { return nullptr; }
    std::unique_ptr<DesktopInput> openInput() override;
};

} // namespace mirel::notch
