// A user's build: spoken audio always goes to the sound server, whatever
// its environment holds.
#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch {

std::shared_ptr<AudioOutput> standardAudioOutput()
{
    return pulseAudioOutput();
}

} // namespace mirel::notch
