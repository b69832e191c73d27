/*
 * Moves messages read from standard input on a reader thread to the GUI thread. Each message is
 * queued with its arrival time, and a queued takeSlice on the context object drains the queue
 * there, re-posting itself once about kInboundSliceMs have passed so the event loop runs in
 * between. stop wakes the reader through its wake fd and joins it; the destructor calls it.
 */
#include "native/notch/program/InboundChannel.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>

#include <unistd.h>

#include "native/notch/Reader.h"

namespace mirel::notch {

namespace {
constexpr qint64 kInboundSliceMs = 8;
}

std::unique_ptr<InboundChannel> InboundChannel::open(InboundChannelPeers peers)
{
    auto stop = mirel::WakeFd::create();
    if (!stop)
        return nullptr;
    return std::unique_ptr<InboundChannel>(new InboundChannel(std::move(peers), std::move(*stop)));
}

InboundChannel::InboundChannel(InboundChannelPeers peers, mirel::WakeFd stopFd)
    : peers_(std::move(peers))
    , stop_(std::move(stopFd))
{
    reader_ = std::thread([this] {
        readInboundLines(STDIN_FILENO, stop_.fd(),
            {
                .handOver =
                    [this](nlohmann::json message) {
                        // A slice is posted only when the push returns true.
                        if (queue_.push({std::move(message), std::chrono::steady_clock::now()}))
                            QMetaObject::invokeMethod(peers_.context, [this] { takeSlice(); }, Qt::QueuedConnection);
                    },
                .atEnd = peers_.atEnd,
            });
    });
}

InboundChannel::~InboundChannel()
{
    stop();
}

void InboundChannel::stop()
{
    // A second stop, or the destructor after an explicit stop, returns here.
    if (!reader_.joinable())
        return;
    stop_.wake();
    reader_.join();
}

void InboundChannel::takeSlice()
{
    QElapsedTimer spent;
    spent.start();
    while (auto next = queue_.take()) {
        peers_.receive(*next);
        if (spent.elapsed() >= kInboundSliceMs) {
            QMetaObject::invokeMethod(peers_.context, [this] { takeSlice(); }, Qt::QueuedConnection);
            return;
        }
    }
}

} // namespace mirel::notch
