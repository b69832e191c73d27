/*
 * Reads a RIFF/WAVE byte stream into a format and interleaved float samples, and plays those
 * samples as an AudioInput. format() rereads the file and keeps what it parsed. start() must
 * follow it, because start hands over only that kept audio, either all at once on the caller's
 * thread or from a player thread that waits one buffer's duration between buffers. stop() ends and
 * joins that thread, and the destructor and every start call it first.
 */
#include "native/notch/voice/listen/WaveAudioInput.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

// Assembles four bytes, least significant first. The top byte is widened before its shift, so bit
// 31 never lands in a signed int.
std::uint32_t little32(const unsigned char* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::uint16_t little16(const unsigned char* at)
{
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

} // namespace

tl::expected<WaveAudio, std::string> parseWaveAudio(std::span<const unsigned char> bytes)
{
    // Needs the 12-byte header: the tag, a total size that is never read, and the form type.
    // Chunks begin at offset 12.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return tl::make_unexpected("Not a WAV file.");
    WaveAudio audio;
    std::uint16_t encoding = 0;
    std::uint16_t bits = 0;
    bool haveFormat = false;
    // Each chunk is an 8-byte header (a 4-byte id and a 4-byte little-endian size) followed by its
    // body. The walk stops once fewer than 8 bytes remain.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = little32(&bytes[at + 4]);
        const unsigned char* body = &bytes[at + 8];
        // Writers that stream leave the size of "data" open (0 or all ones).
        std::size_t length = std::min<std::size_t>(size, bytes.size() - at - 8);
        // Format tag at offset 0, channels at 2, rate at 4, bits per sample at 14. A body shorter
        // than 16 bytes is skipped as if absent.
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && length >= 16) {
            encoding = little16(body);
            audio.format.channels = little16(body + 2);
            std::uint32_t rate = little32(body + 4);
            audio.format.sampleRate = rate;
            bits = little16(body + 14);
            if (encoding == 0xFFFE && length >= 26)
                encoding = little16(body + 24); // the extensible form names its sub-format
            // No sound server offers more, and capture sizes its buffers by
            // these: a hostile header must not make them huge or empty.
            if (audio.format.channels < 1 || audio.format.channels > kMostWaveChannels)
                return tl::make_unexpected("The WAV file's channel count is not one a microphone has.");
            if (rate < kLowestWaveRate || rate > kHighestWaveRate)
                return tl::make_unexpected("The WAV file's sample rate is not one a microphone has.");
            haveFormat = true;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && haveFormat) {
            // Signed 16-bit samples are divided by 32768: -32768 gives -1.0 and 16384 gives 0.5. A
            // trailing odd byte is dropped.
            if (encoding == 1 && bits == 16) {
                for (std::size_t i = 0; i + 1 < length; i += 2)
                    audio.interleaved.push_back(static_cast<std::int16_t>(little16(body + i)) / 32768.0f);
            } else if (encoding == 3 && bits == 32) {
                for (std::size_t i = 0; i + 3 < length; i += 4) {
                    std::uint32_t word = little32(body + i);
                    float sample;
                    // memcpy carries the bits over as they are, without the aliasing a pointer
                    // cast would need.
                    std::memcpy(&sample, &word, sizeof sample);
                    audio.interleaved.push_back(sample);
                }
            } else {
                return tl::make_unexpected("Only 16-bit PCM and 32-bit float WAV files are read.");
            }
        }
        // Bodies are padded to an even length. Because length was clamped, a size that runs past
        // the end moves at beyond the bytes and ends the loop.
        at += 8 + length + (length & 1);
    }
    // A file with a format but no data is accepted and yields zero samples.
    if (!haveFormat)
        return tl::make_unexpected("The WAV file has no format.");
    return audio;
}

tl::expected<WaveAudio, std::string> readWaveAudio(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return tl::make_unexpected("Cannot open " + file.string());
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWaveAudio(bytes);
}

WaveAudioInput::WaveAudioInput(std::filesystem::path file, bool paced)
    : file_(std::move(file))
    , paced_(paced)
{
}

WaveAudioInput::~WaveAudioInput()
{
    stop();
}

tl::expected<InputFormat, VoiceError> WaveAudioInput::format(std::stop_token)
{
    // Any read or parse failure becomes the no-microphone error, and the parser's own message is
    // dropped.
    auto audio = readWaveAudio(file_);
    if (!audio)
        return tl::make_unexpected(VoiceError::voice(2, sentences::kNoMicrophone));
    audio_ = std::move(*audio);
    return audio_.format;
}

tl::expected<void, VoiceError> WaveAudioInput::start(const InputFormat& format, Buffer buffer, std::stop_token)
{
    // A player from an earlier start is ended first, so two never run at once.
    stop();
    // whole is the number of samples in one buffer across all channels. Taking at least one
    // channel keeps it nonzero.
    const std::size_t whole = kBufferFrames * std::max(1u, format.channels);
    if (!paced_) {
        // At once, on the caller's thread: tests see every buffer when
        // start returns.
        for (std::size_t at = 0; at < audio_.interleaved.size(); at += whole) {
            // The last piece is zero-padded. For example, 5,000 mono samples give 4,096, then 904
            // followed by 3,192 zeros, and each buffer is reported as kBufferFrames frames.
            std::vector<float> piece(whole, 0.0f);
            std::copy_n(audio_.interleaved.begin() + static_cast<std::ptrdiff_t>(at),
                std::min(whole, audio_.interleaved.size() - at), piece.begin());
            buffer(piece, kBufferFrames);
        }
        return {};
    }
    // One buffer's length in seconds: 4,096 frames at 16,000 Hz is 0.256 s.
    const auto period = std::chrono::duration<double>(static_cast<double>(kBufferFrames) / format.sampleRate);
    player_ = std::jthread([this, whole, period, buffer = std::move(buffer)](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        // Deadlines advance from a fixed start rather than from each wake, so time spent inside
        // buffer does not pile up as drift.
        auto next = std::chrono::steady_clock::now();
        std::vector<float> silence(whole, 0.0f);
        std::size_t at = 0;
        while (!stop.stop_requested()) {
            if (at < audio_.interleaved.size()) {
                std::vector<float> piece(whole, 0.0f);
                std::size_t count = std::min(whole, audio_.interleaved.size() - at);
                std::copy_n(audio_.interleaved.begin() + static_cast<std::ptrdiff_t>(at), count, piece.begin());
                at += count;
                buffer(piece, kBufferFrames);
            } else {
                // Once the file is exhausted, silence follows at the same pace until stop is
                // requested.
                buffer(silence, kBufferFrames);
            }
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::unique_lock hold(lock);
            // The predicate never holds, so the wait returns only at the deadline or on a stop
            // request, and the stop_token wakes it at once.
            wake.wait_until(hold, stop, next, [] { return false; });
        }
    });
    return {};
}

void WaveAudioInput::stop()
{
    // joinable is false when no paced player ran or it was already joined, so repeated calls do
    // nothing.
    if (player_.joinable()) {
        player_.request_stop();
        player_.join();
    }
}

} // namespace mirel::notch
