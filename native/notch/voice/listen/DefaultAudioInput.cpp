/*
 * Chooses the input that the listen loop opens: a WAV file when the test hook names one at the
 * time of this call, otherwise the sound server's input.
 */
#include <cstdlib>
#include <filesystem>

#include "common/test_hooks.h"
#include "native/notch/voice/listen/AudioInput.h"
#include "native/notch/voice/listen/PulseAudioInput.h"
#include "native/notch/voice/listen/WaveAudioInput.h"

namespace mirel::notch {

AudioInputFactory defaultAudioInput()
{
    if (const char* wave = test_hooks::read(test_hooks::kAudioInput)) {
        std::filesystem::path file = wave;
        // The path is captured by value, so each call of the factory opens a new input on the same
        // file.
        return [file]() -> std::unique_ptr<AudioInput> { return std::make_unique<WaveAudioInput>(file, true); };
    }
    return []() -> std::unique_ptr<AudioInput> { return std::make_unique<PulseAudioInput>(); };
}

} // namespace mirel::notch
