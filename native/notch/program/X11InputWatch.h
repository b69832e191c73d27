#pragma once
// Watches the whole desktop's keys and buttons through XInput2 raw events,
// which arrive whichever window has the focus, and reports each as a
// `RawInput` for the double tap; it also tells when the pointer has moved.
// It has its own display connection, read on the main thread when it has
// something to read.

#include <functional>
#include <memory>

#include "native/notch/Gesture.h"

namespace mirel::notch {

class X11InputWatch {
public:
    using Listener = std::function<void(const RawInput&)>;

    // None without an X display or without XInput 2. `pointerMoved` runs
    // once for each batch of motion read.
    static std::unique_ptr<X11InputWatch> start(Listener listener, std::function<void()> pointerMoved);
    ~X11InputWatch();
    X11InputWatch(const X11InputWatch&) = delete;
    X11InputWatch& operator=(const X11InputWatch&) = delete;

private:
    struct Connection;
    explicit X11InputWatch(std::unique_ptr<Connection> connection);
    void drain();

    std::unique_ptr<Connection> connection_;
};

} // namespace mirel::notch
