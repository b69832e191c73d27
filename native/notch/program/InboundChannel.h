#pragma once
// The desktop's lines on their way in: a reader thread reads standard input
// and queues each message; the GUI thread takes them through one queue, a
// few milliseconds' worth per turn of its event loop, so that a burst of
// lines never holds it.

#include <functional>
#include <memory>
#include <thread>

#include "common/async/wake_fd.h"
#include "native/notch/InboundQueue.h"

class QObject;

namespace mirel::notch {

struct InboundChannelPeers {
    // The GUI thread's object the messages are handed to.
    QObject* context = nullptr;
    // One message, on the GUI thread.
    std::function<void(const InboundMessage&)> receive;
    // The end of input (not a stop), on the reader thread.
    std::function<void()> atEnd;
};

class InboundChannel {
public:
    // Starts the reader thread; none when its stop cannot be made.
    static std::unique_ptr<InboundChannel> open(InboundChannelPeers peers);
    ~InboundChannel();
    InboundChannel(const InboundChannel&) = delete;
    InboundChannel& operator=(const InboundChannel&) = delete;

    // Stops the reader thread and waits for it; no message is handed over
    // after it returns.
    void stop();

private:
    InboundChannel(InboundChannelPeers peers, mirel::WakeFd stopFd);
    void takeSlice();

    InboundChannelPeers peers_;
    InboundQueue queue_;
    mirel::WakeFd stop_;
    std::thread reader_;
};

} // namespace mirel::notch
