#include "native/notch/platform/x11/computer/X11DesktopInput.h"

#include <QApplication>
#include <QWidget>

#include "native/notch/platform/x11/X11GestureInput.h"

namespace mirel::notch {

X11DesktopInput::X11DesktopInput()
    : rawInput_(X11RawInputWatch::start())
    , poster_(X11Poster::open())
    , desktop_(X11Desktop::open())
{
    if (poster_ && rawInput_)
        monitor_ = X11InputMonitor::start(*rawInput_, poster_->ownDevices(), [](unsigned long window) {
            for (const QWidget* ours : QApplication::topLevelWidgets()) {
                if (ours->internalWinId() == window)
                    return true;
            }
            return false;
        });
}

std::shared_ptr<void> X11DesktopInput::listen(DesktopListener listener)
{
    if (!rawInput_)
        return nullptr;
    return rawInput_->listen([listener = std::move(listener)](const X11RawEvent& event) {
        if (event.kind == X11RawEvent::Kind::PointerMoved) {
            listener.pointerMoved();
            return;
        }
        if (auto input = gestureInput(event))
            listener.input(*input, event.time);
    });
}

KeysDown X11DesktopInput::keysDown() const
{
    return keysDownOn(rawInput_.get());
}

ComputerPlatform X11DesktopInput::computer()
{
    return {.poster = poster_.get(),
        .display = desktop_.get(),
        .applications = desktop_.get(),
        .monitor = monitor_.get()};
}

} // namespace mirel::notch
