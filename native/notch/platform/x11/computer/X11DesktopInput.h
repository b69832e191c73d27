#pragma once
// The desktop's input on X11: the one raw input watch (the double tap and
// the computer-use monitor listen to it), and computer use's desktop, which
// needs XTest to post with (what a missing Accessibility grant means
// elsewhere).

#include <memory>

#include "native/notch/platform/DesktopPlatform.h"
#include "native/notch/platform/x11/X11RawInputWatch.h"
#include "native/notch/platform/x11/computer/X11Desktop.h"
#include "native/notch/platform/x11/computer/X11InputMonitor.h"
#include "native/notch/platform/x11/computer/X11Poster.h"

namespace mirel::notch {

class X11DesktopInput final : public DesktopInput {
public:
    // Each part that the X server offers.
    X11DesktopInput();

    std::shared_ptr<void> listen(DesktopListener listener) override;
    KeysDown keysDown() const override;
    ComputerPlatform computer() override;

private:
    std::unique_ptr<X11RawInputWatch> rawInput_;
    std::unique_ptr<X11Poster> poster_;
    std::unique_ptr<X11Desktop> desktop_;
    std::unique_ptr<X11InputMonitor> monitor_;
};

} // namespace mirel::notch
