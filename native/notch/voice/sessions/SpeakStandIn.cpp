// Speaking until the playback queue arrives: a loaded engine is taken as
// having spoken at once, so that sessions move through their states
// (speaking, then listening again in a voice chat) as they will with sound.

#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"
#include "native/notch/voice/VoiceCatalog.h"

namespace mirel::notch {

void Voice::speak(const std::string&, bool resume, std::function<void()> finished)
{
    std::uint64_t token = generation_;
    std::string model = speechModel();
    bool ready = model == kOmniModelId || (model == "kokoro" ? kokoro_ != nullptr : tts_ != nullptr);
    if (!ready) {
        if (finished)
            finished();
        return;
    }
    speaking = true;
    status = sentences::kSpeaking;
    changed.notify();
    snapshot();
    std::weak_ptr<bool> alive = alive_;
    system_.peers().post([this, alive, token, resume, finished = std::move(finished)] {
        if (auto living = alive.lock(); !living || !*living)
            return;
        speaking = false;
        if (token == generation_) {
            if (resume && conversation) {
                listen(token, [this, token](tl::expected<void, VoiceError> ended) {
                    if (!ended)
                        failSession(token, ended.error());
                });
            } else {
                status.clear();
                changed.notify();
                snapshot();
            }
        }
        if (finished)
            finished();
    });
}

} // namespace mirel::notch
