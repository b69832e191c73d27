/*
 * Captures the sound server's default source as interleaved 32-bit floats. `format` builds a
 * Connection (threaded main loop plus context), waits for the context to become ready, asks the
 * server for the default source's name and then that source's rate and channel count, and keeps
 * the connection only when every step succeeds. `start` needs that kept connection: it opens a
 * record stream on the source, whose read callback runs on the loop's thread and hands `buffer`
 * whole blocks of `kBufferFrames` frames. `stop` drops the stream and destroys the connection.
 * Every wait for the server is bounded by `serverLimit_` and the stop token.
 */
#include "native/notch/voice/listen/PulseAudioInput.h"

#include <cstdint>
#include <vector>

#include <pulse/pulseaudio.h>

#include "native/notch/Sentences.h"
#include "native/notch/voice/SoundServerWait.h"

namespace mirel::notch {

namespace {

// Every failure to reach the server or its source reports this same sentence.
VoiceError noMicrophone()
{
    return VoiceError::voice(2, sentences::kNoMicrophone);
}

} // namespace

struct PulseAudioInput::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string source;
    unsigned channels = 1;
    Buffer buffer;
    // Samples read but not yet handed on, always fewer than one whole block between reads.
    std::vector<float> gathered;

    // The loop's thread is stopped first so no callback runs while the stream and context are
    // released; the loop is freed last because the context was built on its API.
    ~Connection()
    {
        if (loop)
            pa_threaded_mainloop_stop(loop);
        if (stream)
            pa_stream_unref(stream);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_threaded_mainloop_free(loop);
    }

    // Wakes the thread blocked waiting on this loop, so each wait re-checks its condition.
    static void signal(void* self) { pa_threaded_mainloop_signal(static_cast<Connection*>(self)->loop, 0); }

    // With the loop locked: silences the capture stream and lets it go.
    void dropStream()
    {
        // Callbacks are cleared before disconnecting so neither reaches this connection after
        // `stream` is null.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Runs on the loop's thread with the loop locked.
    void read(pa_stream* from)
    {
        while (pa_stream_readable_size(from) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(from, &data, &bytes) < 0 || bytes == 0)
                return;
            // A null `data` with a nonzero size is a hole in the stream: it is dropped without
            // adding samples.
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                gathered.insert(gathered.end(), samples, samples + bytes / sizeof(float));
            }
            pa_stream_drop(from);
            const std::size_t whole = kBufferFrames * channels;
            std::size_t used = 0;
            // With `whole` at 8,192 floats and 20,000 gathered, two blocks go out (16,384) and
            // 3,616 stay at the front for the next read.
            while (gathered.size() - used >= whole) {
                buffer(std::span<const float>(gathered.data() + used, whole), kBufferFrames);
                used += whole;
            }
            // Erasing once after all blocks avoids shifting the vector per block.
            gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(used));
        }
    }
};

PulseAudioInput::PulseAudioInput()
    : PulseAudioInput(kServerAnswerLimit)
{
}

PulseAudioInput::PulseAudioInput(std::chrono::milliseconds serverLimit)
    : serverLimit_(serverLimit)
{
}

PulseAudioInput::~PulseAudioInput()
{
    stop();
}

tl::expected<InputFormat, VoiceError> PulseAudioInput::format(std::stop_token cancelled)
{
    // A new `format` discards any earlier connection and stream.
    stop();
    auto connection = std::make_unique<Connection>();
    connection->loop = pa_threaded_mainloop_new();
    if (!connection->loop)
        return tl::make_unexpected(noMicrophone());
    connection->context = pa_context_new(pa_threaded_mainloop_get_api(connection->loop), "Mirel");
    if (!connection->context)
        return tl::make_unexpected(noMicrophone());
    pa_context_set_state_callback(
        connection->context, [](pa_context*, void* self) { Connection::signal(self); }, connection.get());
    // PA_CONTEXT_NOAUTOSPAWN keeps the client from starting a server when none is running.
    if (pa_context_connect(connection->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return tl::make_unexpected(noMicrophone());
    if (pa_threaded_mainloop_start(connection->loop) < 0)
        return tl::make_unexpected(noMicrophone());

    pa_threaded_mainloop_lock(connection->loop);
    Connection* c = connection.get();
    bool failed = false;
    bool ready = waitForServer(c->loop, [&] {
        auto state = pa_context_get_state(c->context);
        // Any state outside the good ones counts as failure, ending the wait at once rather than
        // at the limit.
        failed = !PA_CONTEXT_IS_GOOD(state);
        return state == PA_CONTEXT_READY || failed;
    }, cancelled, serverLimit_);
    if (!ready || failed) {
        pa_threaded_mainloop_unlock(c->loop);
        return tl::make_unexpected(noMicrophone());
    }

    // Server information names the default source; that source's own
    // information gives its sample rate and channel count.
    struct Query {
        Connection* connection;
        bool answered = false;
        std::string name;
        InputFormat format;
    } query{c};
    auto* serverInfo = pa_context_get_server_info(
        c->context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && info->default_source_name)
                q->name = info->default_source_name;
            q->answered = true;
            Connection::signal(q->connection);
        },
        &query);
    bool answered = serverInfo && waitForServer(c->loop, [&] { return query.answered; }, cancelled, serverLimit_);
    if (serverInfo)
        pa_operation_unref(serverInfo);
    // An empty name means the server named no default source.
    if (!answered || query.name.empty()) {
        pa_threaded_mainloop_unlock(c->loop);
        return tl::make_unexpected(noMicrophone());
    }
    // Cleared so the second wait does not end on the first answer.
    query.answered = false;
    auto* sourceInfo = pa_context_get_source_info_by_name(
        c->context, query.name.c_str(),
        [](pa_context*, const pa_source_info* info, int last, void* data) {
            auto* q = static_cast<Query*>(data);
            // The callback runs once per matching source and once more with `last` set; only that
            // final call ends the wait.
            if (info && !last) {
                q->format = {static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
                return;
            }
            q->answered = true;
            Connection::signal(q->connection);
        },
        &query);
    answered = sourceInfo && waitForServer(c->loop, [&] { return query.answered; }, cancelled, serverLimit_);
    if (sourceInfo)
        pa_operation_unref(sourceInfo);
    pa_threaded_mainloop_unlock(c->loop);
    if (!answered)
        return tl::make_unexpected(noMicrophone());
    c->source = query.name;
    // Only now is the connection kept, so after any failure `connection_` stays empty and `start`
    // reports no microphone.
    connection_ = std::move(connection);
    return query.format;
}

tl::expected<void, VoiceError> PulseAudioInput::start(const InputFormat& format, Buffer buffer, std::stop_token cancelled)
{
    if (!connection_)
        return tl::make_unexpected(noMicrophone());
    Connection* c = connection_.get();
    // The channel count is narrowed to 8 bits; `pa_sample_spec_valid` rejects a zero rate or
    // channel count.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
        static_cast<std::uint8_t>(format.channels)};
    if (!pa_sample_spec_valid(&spec))
        return tl::make_unexpected(noMicrophone());
    pa_threaded_mainloop_lock(c->loop);
    c->channels = format.channels;
    // Set under the lock because `read` uses both fields on the loop's thread.
    c->buffer = std::move(buffer);
    c->stream = pa_stream_new(c->context, "Mirel microphone", &spec, nullptr);
    if (!c->stream) {
        pa_threaded_mainloop_unlock(c->loop);
        return tl::make_unexpected(VoiceError::system(pa_strerror(pa_context_errno(c->context))));
    }
    pa_stream_set_state_callback(c->stream, [](pa_stream*, void* self) { Connection::signal(self); }, c);
    pa_stream_set_read_callback(
        c->stream, [](pa_stream* from, std::size_t, void* self) { static_cast<Connection*>(self)->read(from); }, c);
    pa_buffer_attr attributes{};
    // Leaves the server's own maximum in place; `fragsize` asks for fragments of one block, which
    // PA_STREAM_ADJUST_LATENCY lets the server honour.
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(kBufferFrames * format.channels * sizeof(float));
    int result = pa_stream_connect_record(c->stream, c->source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY);
    bool failed = result < 0;
    if (!failed) {
        bool answered = waitForServer(c->loop, [&] {
            auto state = pa_stream_get_state(c->stream);
            failed = !PA_STREAM_IS_GOOD(state);
            return state == PA_STREAM_READY || failed;
        }, cancelled, serverLimit_);
        if (!answered) {
            c->dropStream();
            pa_threaded_mainloop_unlock(c->loop);
            return tl::make_unexpected(noMicrophone());
        }
    }
    if (failed) {
        // The reason is read before `dropStream`, which could change the context's error.
        std::string reason = pa_strerror(pa_context_errno(c->context));
        c->dropStream();
        pa_threaded_mainloop_unlock(c->loop);
        return tl::make_unexpected(VoiceError::system(reason));
    }
    pa_threaded_mainloop_unlock(c->loop);
    return {};
}

void PulseAudioInput::stop()
{
    if (!connection_)
        return;
    Connection* c = connection_.get();
    // The stream is dropped under the lock; resetting the connection then stops the loop's thread
    // before the context goes.
    if (c->stream) {
        pa_threaded_mainloop_lock(c->loop);
        c->dropStream();
        pa_threaded_mainloop_unlock(c->loop);
    }
    // Stops the loop's thread before anything it could touch goes.
    connection_.reset();
}

} // namespace mirel::notch
