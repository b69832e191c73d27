// Playback through the sound server's own client interface (libpulse),
// which PulseAudio and PipeWire both serve. Each stream has its own
// connection and a threaded main loop; the playback executor writes only
// what the server takes at once, so a stop is never held up by a full
// buffer, and asks the server's timing how much has been heard. Every
// answer changes only in the loop's callbacks (a request for data, a
// timing update, running dry, a state change), and each of them wakes the
// executor, so it never asks on a timer. A server that does not answer
// while the stream is set up is given a few seconds.

#include <pulse/pulseaudio.h>

#include "native/notch/voice/SoundServerWait.h"
#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch {

namespace {

constexpr std::size_t kFrameBytes = sizeof(float);
// A quarter of a second in the server: enough that a busy executor never
// leaves it dry, little enough that a stop is heard soon.
constexpr std::uint32_t kTargetBytes = kPlaybackRate / 4 * kFrameBytes;

class Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

class PulseStream final : public AudioStream {
public:
    explicit PulseStream(std::chrono::milliseconds serverLimit)
        : serverLimit_(serverLimit)
    {
    }
    ~PulseStream() override
    {
        if (!loop_)
            return;
        {
            Lock hold(loop_);
            if (stream_) {
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            if (context_) {
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    [[nodiscard]] tl::expected<void, std::string> connect(std::stop_token stop)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return failure("The sound server could not be reached.");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Mirel");
        if (!context_)
            return failure("The sound server could not be reached.");
        pa_context_set_state_callback(context_, &PulseStream::signal, loop_);
        if (pa_threaded_mainloop_start(loop_) < 0)
            return failure("The sound server could not be reached.");
        Lock hold(loop_);
        // Never start a server of our own: no server means no sound.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return failure(std::string("The sound server could not be reached: ") + pa_strerror(pa_context_errno(context_)));
        bool answered = waitForServer(loop_, [this] {
            return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || pa_context_get_state(context_) == PA_CONTEXT_READY;
        }, stop, serverLimit_);
        if (!answered)
            return failure("The sound server could not be reached.");
        if (pa_context_get_state(context_) != PA_CONTEXT_READY)
            return failure(std::string("The sound server could not be reached: ") + pa_strerror(pa_context_errno(context_)));
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kPlaybackRate, 1};
        stream_ = pa_stream_new(context_, "Mirel speech", &spec, nullptr);
        if (!stream_)
            return failure(std::string("The sound server refused the stream: ") + pa_strerror(pa_context_errno(context_)));
        pa_stream_set_state_callback(stream_, &PulseStream::streamState, this);
        pa_stream_set_write_callback(stream_, &PulseStream::roomFor, this);
        pa_stream_set_underflow_callback(stream_, &PulseStream::ranDry, this);
        pa_stream_set_latency_update_callback(stream_, &PulseStream::timingMoved, this);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = kTargetBytes;
        // One frame starts playing: speech arrives in pieces, and a short
        // last piece must not wait for a fuller buffer.
        attributes.prebuf = kFrameBytes;
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(-1);
        // Timing as the server last reported it (about ten times a second),
        // not interpolated: interpolation runs ahead of a stream the sink
        // has not started to take, which would count unplayed audio as
        // heard. The sink's own latency follows ours.
        auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return failure(std::string("The sound server refused the stream: ") + pa_strerror(pa_context_errno(context_)));
        answered = waitForServer(loop_, [this] {
            return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || pa_stream_get_state(stream_) == PA_STREAM_READY;
        }, stop, serverLimit_);
        if (!answered)
            return failure("The sound server could not be reached.");
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return failure(std::string("The sound server refused the stream: ") + pa_strerror(pa_context_errno(context_)));
        return {};
    }

    std::size_t writableFrames() override
    {
        Lock hold(loop_);
        std::size_t bytes = pa_stream_writable_size(stream_);
        return bytes == static_cast<std::size_t>(-1) ? 0 : bytes / kFrameBytes;
    }

    [[nodiscard]] tl::expected<void, std::string> write(std::span<const float> frames) override
    {
        Lock hold(loop_);
        if (pa_stream_write(stream_, frames.data(), frames.size_bytes(), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return tl::make_unexpected(std::string("The sound server stopped playback: ") + pa_strerror(pa_context_errno(context_)));
        written_ += frames.size();
        return {};
    }

    std::uint64_t playedFrames() override
    {
        Lock hold(loop_);
        // Ran dry since the last write: everything written was played.
        if (underflowAt_ == written_)
            return written_;
        // What waits is what was written and not yet played, in the
        // stream's buffer and the device's.
        pa_usec_t waiting = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &waiting, &negative) < 0)
            return 0; // no timing yet: nothing is known to be heard
        if (negative)
            return written_;
        std::uint64_t unplayed = waiting * kPlaybackRate / PA_USEC_PER_SEC;
        return unplayed >= written_ ? 0 : written_ - unplayed;
    }

    bool gone() override
    {
        Lock hold(loop_);
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
    }

    void onChange(std::function<void()> wake) override
    {
        Lock hold(loop_);
        wake_ = std::move(wake);
    }

    std::optional<std::chrono::milliseconds> askAgainAfter() override { return std::nullopt; }

private:
    tl::unexpected<std::string> failure(std::string text) { return tl::make_unexpected(std::move(text)); }

    // The callbacks run on the loop's thread with its lock held.
    static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void streamState(pa_stream*, void* self) { static_cast<PulseStream*>(self)->changed(); }
    static void ranDry(pa_stream*, void* self)
    {
        auto* stream = static_cast<PulseStream*>(self);
        stream->underflowAt_ = stream->written_;
        stream->changed();
    }
    static void roomFor(pa_stream*, std::size_t, void* self) { static_cast<PulseStream*>(self)->changed(); }
    static void timingMoved(pa_stream*, void* self) { static_cast<PulseStream*>(self)->changed(); }

    // Wakes the waits of `connect` and the executor.
    void changed()
    {
        pa_threaded_mainloop_signal(loop_, 0);
        if (wake_)
            wake_();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    std::chrono::milliseconds serverLimit_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::uint64_t written_ = 0;
    // `written_` when the stream last ran out of data; set on the loop's
    // thread under its lock.
    std::uint64_t underflowAt_ = static_cast<std::uint64_t>(-1);
    // The executor's wake; set and called under the loop's lock.
    std::function<void()> wake_;
};

class PulseOutput final : public AudioOutput {
public:
    explicit PulseOutput(std::chrono::milliseconds serverLimit)
        : serverLimit_(serverLimit)
    {
    }
    [[nodiscard]] tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token stop) override
    {
        auto stream = std::make_unique<PulseStream>(serverLimit_);
        if (auto connected = stream->connect(stop); !connected)
            return tl::make_unexpected(connected.error());
        return stream;
    }

private:
    std::chrono::milliseconds serverLimit_;
};

} // namespace

std::shared_ptr<AudioOutput> pulseAudioOutput()
{
    return pulseAudioOutput(kServerAnswerLimit);
}

std::shared_ptr<AudioOutput> pulseAudioOutput(std::chrono::milliseconds serverLimit)
{
    return std::make_shared<PulseOutput>(serverLimit);
}

} // namespace mirel::notch
