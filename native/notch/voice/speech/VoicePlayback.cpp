// The playback executor. It sleeps while there is nothing to play; while
// buffers wait it wakes when the stream says it has room or new timing
// (or, for a stream that cannot say, when the stream asks), to top up the
// stream and to see from its timing which buffers have been heard.

#include "native/notch/voice/speech/VoicePlayback.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace mirel::notch {

VoicePlayback::VoicePlayback(std::shared_ptr<AudioOutput> output)
    : output_(std::move(output))
    , thread_([this](std::stop_token stop) { run(stop); })
{
}

VoicePlayback::~VoicePlayback()
{
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
    stopNow();
}

void VoicePlayback::post(std::function<void()> work)
{
    {
        std::lock_guard hold(lock_);
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void VoicePlayback::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::deque<std::function<void()>> work;
        // Asked before the lock is taken: the stream's wake takes it from
        // the stream's own thread while holding the stream's lock.
        bool playing = stream_ && !buffers_.empty();
        auto askAgain = playing ? stream_->askAgainAfter() : std::nullopt;
        {
            std::unique_lock hold(lock_);
            auto ready = [&] { return !work_.empty() || (playing && streamChanged_); };
            if (askAgain)
                wake_.wait_for(hold, stop, *askAgain, ready);
            else
                wake_.wait(hold, stop, ready);
            streamChanged_ = false;
            work.swap(work_);
        }
        for (auto& item : work)
            item();
        pump();
        callDrainWaiters();
    }
}

void VoicePlayback::prepare(std::function<void(tl::expected<void, std::string>)> done)
{
    post([this, done = std::move(done)] {
        stopNow();
        if (!output_) {
            done(tl::make_unexpected(std::string("No sound output is available.")));
            return;
        }
        auto opened = output_->open(thread_.get_stop_token());
        if (!opened) {
            done(tl::make_unexpected(opened.error()));
            return;
        }
        stream_ = std::move(*opened);
        stream_->onChange([this] {
            {
                std::lock_guard hold(lock_);
                streamChanged_ = true;
            }
            wake_.notify_all();
        });
        position_ = 0;
        prepared_ = true;
        done({});
    });
}

void VoicePlayback::enqueue(std::vector<float> samples)
{
    ++handedOver_;
    post([this, samples = std::move(samples)]() mutable {
        if (stream_ && !samples.empty()) {
            std::uint64_t start = buffers_.empty() ? position_ : buffers_.back().end;
            std::uint64_t end = start + samples.size();
            buffers_.push_back({std::move(samples), 0, end, generation_});
            ++queued_;
        }
        --handedOver_; // after the count went up, so the queue never looks empty between
    });
}

void VoicePlayback::stop()
{
    post([this] { stopNow(); });
}

void VoicePlayback::whenDrained(std::function<void()> then)
{
    ++drainWaiters_;
    post([this, then = std::move(then)]() mutable { drained_.push_back(std::move(then)); });
}

void VoicePlayback::callDrainWaiters()
{
    if (drained_.empty() || !drained())
        return;
    auto waiting = std::exchange(drained_, {});
    drainWaiters_ -= waiting.size();
    for (auto& then : waiting)
        then();
}

void VoicePlayback::stopNow()
{
    ++generation_;
    stream_.reset();
    buffers_.clear();
    position_ = 0;
    queued_ = 0;
    prepared_ = false;
}

void VoicePlayback::pump()
{
    if (!stream_)
        return;
    // A dead stream takes nothing and reports nothing heard: without this
    // the queue would wait for it for ever.
    if (!buffers_.empty() && stream_->gone()) {
        stopNow();
        return;
    }
    for (auto& buffer : buffers_) {
        if (buffer.written == buffer.samples.size())
            continue;
        std::size_t room = stream_->writableFrames();
        if (room == 0)
            break;
        std::size_t count = std::min(room, buffer.samples.size() - buffer.written);
        if (!stream_->write(std::span<const float>(buffer.samples).subspan(buffer.written, count))) {
            // The server went: what waits can never be heard.
            stopNow();
            return;
        }
        buffer.written += count;
        position_ += count;
        if (buffer.written < buffer.samples.size())
            break;
    }
    std::uint64_t heard = stream_->playedFrames();
    while (!buffers_.empty() && buffers_.front().written == buffers_.front().samples.size()
        && buffers_.front().end <= heard) {
        // Only buffers of the current stream lower the count.
        if (buffers_.front().generation == generation_ && queued_ > 0)
            --queued_;
        buffers_.pop_front();
    }
}

} // namespace mirel::notch
