#pragma once
// The messages read from standard input on their way to the GUI thread.
// The reader thread queues; the GUI thread takes them in order, a few
// milliseconds' worth per turn of its event loop, so a burst of lines
// never holds it. A run of "progress" lines for one prompt keeps only its
// last: each replaces the text the one before it set, so only the last
// one is ever drawn.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace mirel::notch {

struct InboundMessage {
    nlohmann::json message;
    std::chrono::steady_clock::time_point readAt;
};

class InboundQueue {
public:
    // Any thread. True when the queue was empty: the caller then asks the
    // GUI thread to take messages, once for the whole run.
    bool push(InboundMessage message);
    // The oldest message, none when there is none.
    std::optional<InboundMessage> take();

private:
    std::mutex mutex_;
    std::deque<InboundMessage> messages_;
};

} // namespace mirel::notch
