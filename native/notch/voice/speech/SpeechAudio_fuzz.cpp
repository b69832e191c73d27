// Arbitrary bytes as a speech engine's WAVE file and as the omni model's
// base64 audio: nothing may crash the readers, and what they accept is
// whole 16-bit samples, each within -1…1.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "native/notch/voice/speech/SpeechAudio.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkSamples(const std::vector<float>& samples)
{
    for (float sample : samples)
        check(std::isfinite(sample) && sample >= -1.0f && sample <= 1.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto wave = mirel::notch::SpeechWAV::samples(bytes)) {
        check(!wave->empty() && wave->size() <= size / 2);
        checkSamples(*wave);
    } else {
        check(wave.error().code == 4);
    }
    if (auto omni = mirel::notch::omniSpeechSamples(bytes)) {
        check(omni->size() <= size / 2);
        checkSamples(*omni);
    } else {
        check(omni.error().code == 5);
    }
    return 0;
}
