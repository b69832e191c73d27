// Engine audio: the WAVE reader's walk and refusals, and the omni model's
// base64 PCM.

#include <gtest/gtest.h>

#include <cstdint>

#include "common/encoding/base64.h"
#include "native/notch/voice/speech/SpeechAudio.h"

namespace mirel::notch {
namespace {

// Writes the value little-endian, low byte first, as RIFF fields are stored: 16 becomes the bytes
// 0x10, 0x00.
void put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}
// Two 16-bit halves with the low half first, so the whole 32-bit field is little-endian too.
void put32(std::string& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Builds a RIFF/WAVE file whose defaults are the one shape the reader accepts: PCM format 1, mono,
// 24,000 Hz, 2-byte frames, 16 bits. Each refusal case changes a single field.
struct Wave {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 24'000;
    std::uint16_t align = 2;
    std::uint16_t bits = 16;
    std::string before; // chunks between "fmt " and "data"
    // Three little-endian 16-bit samples; the test expects each value divided by 32768, so 0x4000
    // gives 16384 / 32768 = 0.5.
    std::string data = std::string("\x00\x40\x00\xc0\xff\x7f", 6);

    std::string bytes() const
    {
        std::string body = "WAVE";
        body += "fmt ";
        // The fmt chunk's size is 16 because the fields after it take exactly 2+2+4+4+2+2 bytes.
        put32(body, 16);
        put16(body, format);
        put16(body, channels);
        put32(body, rate);
        // The byte rate is derived rather than stored, so it stays consistent when a case changes
        // rate or align: 24,000 × 2 = 48,000.
        put32(body, rate * align);
        put16(body, align);
        put16(body, bits);
        body += before;
        body += "data";
        // The size field holds the unpadded length; the pad byte added below is not counted in it.
        put32(body, static_cast<std::uint32_t>(data.size()));
        body += data;
        // RIFF chunks start on even offsets, so odd data gets one pad byte; the "odd data" case
        // relies on this to stay well formed.
        if (data.size() % 2)
            body += '\0';
        std::string out = "RIFF";
        // The RIFF size covers everything after its 8-byte header, starting with "WAVE".
        put32(out, static_cast<std::uint32_t>(body.size()));
        return out + body;
    }
};

TEST(SpeechWAV, ReadsPcm16MonoAt24kHz)
{
    auto samples = SpeechWAV::samples(Wave{}.bytes());
    ASSERT_TRUE(samples) << samples.error().description;
    EXPECT_EQ(*samples, (std::vector<float>{0.5f, -0.5f, 32767.0f / 32768.0f}));

    // A chunk of another kind before the data, odd-sized with its pad byte.
    Wave extra;
    // A LIST chunk that declares 3 bytes and carries "abc" plus a pad byte, 12 bytes in all, so
    // the reader must step over the declared size rounded up to even.
    extra.before = std::string("LIST\x03\x00\x00\x00" "abc\0", 12);
    auto withList = SpeechWAV::samples(extra.bytes());
    ASSERT_TRUE(withList) << withList.error().description;
    // Still three samples: the extra chunk adds none.
    EXPECT_EQ(withList->size(), 3u);
}

TEST(SpeechWAV, RefusesEveryOtherShape)
{
    std::vector<std::pair<std::string, std::string>> cases;
    // Each case starts from the accepted default and applies one change, so only that change can
    // cause the refusal.
    auto with = [&](const std::string& name, auto change) {
        Wave wave;
        change(wave);
        cases.emplace_back(name, wave.bytes());
    };
    with("22050 Hz", [](Wave& w) { w.rate = 22'050; });
    // Align follows the frame size (2 channels × 2 bytes), so the file is consistent and only the
    // channel count is the refused shape.
    with("stereo", [](Wave& w) { w.channels = 2; w.align = 4; });
    with("8-bit", [](Wave& w) { w.bits = 8; w.align = 1; });
    with("odd data", [](Wave& w) { w.data = std::string("\x01\x02\x03", 3); });
    with("float", [](Wave& w) { w.format = 3; });
    with("empty data", [](Wave& w) { w.data.clear(); });
    std::string good = Wave{}.bytes();
    // 11 bytes is shorter than the 12-byte "RIFF", size, "WAVE" header.
    cases.emplace_back("short", good.substr(0, 11));
    cases.emplace_back("not RIFF", "RIFX" + good.substr(4));
    // The data chunk still declares 6 bytes, but only 4 of them remain.
    cases.emplace_back("cut data", good.substr(0, good.size() - 2));
    // 36 bytes is the 12-byte RIFF header plus the 24-byte fmt chunk (8 header + 16), so the file
    // ends just before "data".
    std::string noData = good.substr(0, 36);
    cases.emplace_back("no data", noData);
    for (const auto& [name, bytes] : cases) {
        auto samples = SpeechWAV::samples(bytes);
        ASSERT_FALSE(samples) << name;
        // Every refused shape gives the same error code 4 and the same sentence.
        EXPECT_EQ(samples.error().code, 4) << name;
        EXPECT_EQ(samples.error().domain, "Mirel Voice");
        EXPECT_EQ(samples.error().description, "The speech model returned unsupported audio.") << name;
    }
}

TEST(OmniSpeech, EvenBase64PcmOrInvalidSpeechAudio)
{
    // 0x4000 gives 0.5 and 0x8000 gives -32768 / 32768 = -1.0, the lower bound the fuzz test
    // allows.
    auto samples = omniSpeechSamples(base64Encode(std::string("\x00\x40\x00\x80", 4)));
    ASSERT_TRUE(samples);
    EXPECT_EQ(*samples, (std::vector<float>{0.5f, -1.0f}));
    // An odd byte count, text outside the base64 alphabet, and two characters, which is not a
    // multiple of four.
    for (const std::string& bad : {base64Encode(std::string("abc")), std::string("not base64!"), std::string("QQ")}) {
        auto refused = omniSpeechSamples(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().code, 5);
        EXPECT_EQ(refused.error().description, "Invalid speech audio.");
    }
}

} // namespace
} // namespace mirel::notch
