#pragma once
// Work that runs one item after another, in the order it was handed over, on
// a thread of the queue's own that exists only while there is work. For
// calls that may wait (a write into a slow child's pipe) and must keep their
// order without holding up the thread that hands them over. The queue owns
// its thread: a new one joins the one before, and the queue's end joins the
// last.

#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace mirel {

class SerialQueue {
public:
    SerialQueue();
    // Work already handed over still runs; the end waits for it. Work is
    // bounded (each call waits with a deadline), so the wait is too.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Runs `work` after everything posted before it. Fails with the system's
    // text when no thread can be started; `work` then never runs. Work must
    // not throw; an exception that escapes is dropped.
    [[nodiscard]] tl::expected<void, std::string> post(std::function<void()> work);

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace mirel
