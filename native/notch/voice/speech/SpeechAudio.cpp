// Reading engine audio. The WAVE reader walks the chunks instead of
// assuming the 44-byte header, because synthesizers may add chunks (LIST,
// fact) before the data.

#include "native/notch/voice/speech/SpeechAudio.h"

#include <cstdint>
#include <optional>

#include "common/encoding/base64.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

// Reads four bytes at `at` as a little-endian unsigned value; the caller keeps four bytes
// available there.
std::uint32_t le32(std::string_view bytes, std::size_t at)
{
    // Going through unsigned char keeps bytes above 127 from sign-extending before the shift.
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

std::uint16_t le16(std::string_view bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + i])); };
    return static_cast<std::uint16_t>(byte(0) | (byte(1) << 8));
}

// Each byte pair is a signed 16-bit sample divided by 32768, so -32768 gives -1.0 and 32767 about
// 0.99997.
std::vector<float> pcm16(std::string_view body)
{
    std::vector<float> samples(body.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(body, 2 * i))) / 32768.0f;
    return samples;
}

tl::unexpected<VoiceError> unsupported()
{
    return tl::make_unexpected(VoiceError::voice(4, sentences::kUnsupportedSpeechAudio));
}

} // namespace

tl::expected<std::vector<float>, VoiceError> SpeechWAV::samples(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return unsupported();
    bool accepted = false;
    std::optional<std::string_view> data;
    std::size_t offset = 12;
    // Each chunk is a 4-byte id, a 4-byte little-endian size, then a body padded to an even
    // length; eight bytes must remain for a header.
    while (bytes.size() - offset >= 8) {
        std::string_view id = bytes.substr(offset, 4);
        std::uint32_t size = le32(bytes, offset + 4);
        std::size_t body = offset + 8;
        // Written as a subtraction so a huge size cannot overflow; a chunk that claims more than
        // remains fails the whole file.
        if (bytes.size() - body < size)
            return unsupported();
        if (id == "fmt ") {
            // Accepted only for format tag 1, one channel, 24,000 Hz, 2-byte blocks and 16 bits; a
            // later fmt chunk can set this but never clears it.
            if (size >= 16 && le16(bytes, body) == 1 && le16(bytes, body + 2) == 1 && le32(bytes, body + 4) == 24'000
                && le16(bytes, body + 12) == 2 && le16(bytes, body + 14) == 16)
                accepted = true;
        } else if (id == "data") {
            // A later data chunk replaces an earlier one.
            data = bytes.substr(body, size);
        }
        // A 5-byte chunk at offset 12 has its body at 20 and, with one pad byte, the next header
        // at 26.
        offset = body + size + (size % 2);
        if (offset > bytes.size())
            break; // the pad byte of the last chunk may be missing
    }
    // Needs an accepted format and a non-empty data chunk of whole 16-bit samples.
    if (!accepted || !data || data->empty() || data->size() % 2 != 0)
        return unsupported();
    return pcm16(*data);
}

tl::expected<std::vector<float>, VoiceError> omniSpeechSamples(std::string_view base64)
{
    auto bytes = base64DecodeStrict(base64);
    // Strict decoding; an odd byte count cannot be whole samples and is refused with code 5.
    if (!bytes || bytes->size() % 2 != 0)
        return tl::make_unexpected(VoiceError::voice(5, sentences::kInvalidSpeechAudio));
    return pcm16(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace mirel::notch
