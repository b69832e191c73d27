#pragma once
// Whether the session bus answers, asked before Qt may use it. Qt's own bus
// code (the accessibility bridge at the first window shown, the tray's
// StatusNotifier lookup, the input method) connects and calls on the GUI
// thread and waits for as long as the bus does not answer: a bus that takes
// connections and never answers (a stopped or hung daemon) would keep the
// widget and its status item from ever showing. The probe connects on a
// worker thread of its own, with its own bus library, so nothing of Qt's
// waits behind it; a bus that has not answered within the program's
// patience is hidden from Qt for this run, and what joins the bus later
// (the shortcut portal) does so on a connection of its own once it answers.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace mirel::notch {

class SessionBusProbe {
public:
    enum class State { Asking, Answered, Failed };

    // The session bus the environment names, or its usual place in the
    // runtime folder; none without either (the bus library would otherwise
    // start a bus of its own for us, which would outlive us).
    static std::optional<std::string> sessionBusAddress();

    // Starts asking the bus at `address` (a D-Bus address) on a worker
    // thread; a bus that stops answering midway is asked again until it
    // answers.
    static std::shared_ptr<SessionBusProbe> start(const std::string& address);

    // Cancels the connection in progress and joins the worker.
    ~SessionBusProbe();
    SessionBusProbe(const SessionBusProbe&) = delete;
    SessionBusProbe& operator=(const SessionBusProbe&) = delete;

    // Waits at most `patience` for the bus to answer or refuse.
    State settleWithin(std::chrono::milliseconds patience);
    // Calls `answered` once, from the worker thread, when the bus answers
    // (at once, on this thread, when it already has).
    void whenAnswered(std::function<void()> answered);
    const std::string& address() const;

    struct Shared;

private:
    explicit SessionBusProbe(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

// Qt's default session bus made to fail at once for this process, then the
// environment given back for the programs the widget starts.
class HiddenSessionBus {
public:
    HiddenSessionBus();
    // Once Qt has tried (and kept) its default connection.
    void restoreEnvironment();

private:
    std::optional<std::string> address_;
};

} // namespace mirel::notch
