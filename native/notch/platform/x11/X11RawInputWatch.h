#pragma once
// The whole desktop's keys, buttons and pointer motion through XInput2 raw
// events, on one display connection of its own read on the main thread
// when it has something to read. Raw events reach every client that
// selects them, whichever window has the focus; from XInput 2.1 on they
// keep coming while another connection grabs the keyboard (a menu popup of
// ours), so the watch asks for 2.2. Keys are heard from the keyboards
// themselves, so they keep coming while the core keyboard is frozen. The
// double tap and the computer-use monitor listen to this one watch.

#include <functional>
#include <memory>

#include "common/async/subscribers.h"

typedef struct _XDisplay Display;

namespace mirel::notch {

struct X11RawEvent {
    // Motion is told once for each batch read, after the batch's other events.
    enum class Kind { KeyDown, KeyUp, ButtonDown, PointerMoved };
    Kind kind = Kind::KeyDown;
    int detail = 0; // the key code or the button
    unsigned long symbol = 0; // a key's symbol, first group and level; 0 for the rest
    int device = 0; // the slave device the event came from
    unsigned long time = 0; // the server's time of the event, in milliseconds
};

class X11RawInputWatch {
public:
    // None without an X display or without XInput 2.
    static std::unique_ptr<X11RawInputWatch> start();
    ~X11RawInputWatch();
    X11RawInputWatch(const X11RawInputWatch&) = delete;
    X11RawInputWatch& operator=(const X11RawInputWatch&) = delete;

    // Calls `listener` on the main thread for every event until the
    // returned token is dropped.
    [[nodiscard]] std::shared_ptr<void> listen(std::function<void(const X11RawEvent&)> listener);

    // Whether raw events keep coming during another client's grab: a
    // server before XInput 2.1 stops them.
    bool hearsThroughGrabs() const;

    // The watch's connection, for what a listener asks the server about
    // the moment of an event (the focus, the window under the pointer).
    Display* display() const;

private:
    struct Connection;
    explicit X11RawInputWatch(std::unique_ptr<Connection> connection);
    void drain();

    std::unique_ptr<Connection> connection_;
    mirel::Subscribers<X11RawEvent> listeners_;
};

} // namespace mirel::notch
