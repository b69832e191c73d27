// The sessions of a voice object: dictation, voice chat and read-aloud.
// One runs at a time; each start and stop moves `generation` on, and every
// step that waited compares the token it started with before it touches
// anything, so a stopped or replaced session fades out without effect.
// Refusals while another voice object is busy are silent: the views
// already show why nothing can start.

#include "native/notch/Sentences.h"
#include "native/notch/voice/Voice.h"

namespace mirel::notch {

namespace {

using namespace std::chrono_literals;

// Shortest gap between two status reads in refreshPermission. A call within it of the last read,
// the boundary included, reads nothing.
constexpr auto kPermissionInterval = 1s;

} // namespace

// Voice chat needs speech turned on, both a transcription model and a speech model chosen, and the
// microphone authorized. Dictation below needs no speech model.
bool Voice::canVoiceChat() const
{
    return state_.speechEnabled && !transcriptionModelId().empty() && !speechModel().empty()
        && state_.microphonePermission == MicrophoneStatus::Authorized;
}

bool Voice::canDictate() const
{
    return state_.dictationEnabled && !transcriptionModelId().empty()
        && state_.microphonePermission == MicrophoneStatus::Authorized;
}

// Errors from a stopped or replaced session, and cancellations, change nothing. Otherwise the
// session is stopped first, and then the error is recorded and published.
void Voice::failSession(std::uint64_t token, const VoiceError& error)
{
    if (token != generation_ || error.cancelled)
        return;
    stop();
    state_.setError(error.description);
    snapshot();
}

void Voice::start(bool chat, TranscriptHandler onTranscript)
{
    const Voice& preview = system_.preview();
    // Another session of this object, a download in progress, or the preview voice being active or
    // loading refuses silently, as does a session kind not allowed now.
    if (state_.recording || state_.conversation || state_.speaking || state_.processing || state_.loading
        || system_.downloads().state().loading
        || preview.state().active() || preview.state().loading)
        return;
    if (chat ? !canVoiceChat() : !canDictate())
        return;
    // Models chosen but not downloaded is the one refusal shown as an error. A chat needs the
    // speech model downloaded as well.
    if (!asrDownloaded() || (chat && !ttsDownloaded())) {
        state_.setError(sentences::kDownloadVoiceModels);
        snapshot();
        return;
    }
    // Every callback below compares this token with generation_ and does nothing once a later
    // start or stop has moved it.
    std::uint64_t token = ++generation_;
    state_.conversation = chat;
    state_.processing = true;
    transcript_ = std::move(onTranscript);
    state_.error.clear();
    state_.changed.notify();
    snapshot();

    // Shared by the dictation path and the chat path. It runs once the models that path needs are
    // loaded.
    auto listenNow = [this, token] {
        if (token != generation_)
            return;
        // The authorization is read afresh: the stored one may be a second old.
        if (system_.peers().microphone->status() != MicrophoneStatus::Authorized) {
            failSession(token, VoiceError::voice(1, sentences::kMicrophoneAccessOff));
            return;
        }
        listen(token, [this, token](tl::expected<void, VoiceError> ended) {
            if (!ended)
                failSession(token, ended.error());
        });
    };
    // Dictation goes straight to listening after the transcription model loads, while a chat loads
    // the speech engine too. A failure goes to failSession, which ignores it if the token is
    // stale.
    loadASR([this, token, chat, listenNow](tl::expected<void, VoiceError> loaded) {
        if (!loaded) {
            failSession(token, loaded.error());
            return;
        }
        if (token != generation_)
            return;
        if (!chat) {
            listenNow();
            return;
        }
        loadTTS([this, token, listenNow](tl::expected<void, VoiceError> speech) {
            if (!speech) {
                failSession(token, speech.error());
                return;
            }
            listenNow();
        });
    });
}

void Voice::finishDictation()
{
    // Only a dictation that is recording or still starting can be finished this way.
    if (state_.conversation)
        return;
    if (!state_.recording && !state_.processing)
        return;
    listener_.finishAfterSegment();
    state_.processing = true;
    state_.status = sentences::kFinishingDictation;
    state_.changed.notify();
    snapshot();
}

void Voice::reply(const std::string& text, bool failed)
{
    if (!state_.conversation)
        return;
    // A failed reply carries its error in text: the chat ends and shows it.
    if (failed) {
        stop();
        state_.setError(text);
        snapshot();
        return;
    }
    // The chat's token goes on: speaking ends in listening again with it.
    speak(text, true, [this](SpeechEnd end, std::uint64_t token) {
        // Only a speech end that asks to listen again, with the chat still current, starts the
        // next turn.
        if (end != SpeechEnd::ListenAgain || token != generation_)
            return;
        listen(token, [this, token](tl::expected<void, VoiceError> ended) {
            if (!ended)
                failSession(token, ended.error());
        });
    });
}

void Voice::readAloud(const std::string& text)
{
    // Asking to read the text already being read stops the reading instead.
    if (state_.readAloudText && *state_.readAloudText == text) {
        stop();
        return;
    }
    const Voice& preview = system_.preview();
    if (speechModel().empty() || state_.loading || system_.downloads().state().loading || preview.state().active()
        || preview.state().loading)
        return;
    stop();
    // The token is read after the stop, so this reading's callbacks stay current until the next
    // start or stop.
    std::uint64_t token = generation_;
    state_.readAloudText = text;
    state_.processing = true;
    state_.error.clear();
    state_.changed.notify();
    snapshot();
    // Clears the reading's state only while this reading is still current, so a later session's
    // state is never touched.
    auto ended = [this, token] {
        if (token != generation_)
            return;
        state_.readAloudText.reset();
        state_.processing = false;
        state_.changed.notify();
        snapshot();
    };
    loadTTS([this, token, text, ended](tl::expected<void, VoiceError> loaded) {
        if (!loaded) {
            failSession(token, loaded.error());
            // ended runs after failSession on a load failure too, and its own token check decides
            // whether anything is cleared.
            ended();
            return;
        }
        if (token != generation_)
            return;
        // However the speech ends, the reading ends.
        speak(text, false, [ended](SpeechEnd, std::uint64_t) { ended(); });
    });
}

void Voice::refreshPermission()
{
    auto current = now();
    // Example: after a read at t, calls at t+0.5 s and t+1 s return at once, and one at t+1.2 s
    // reads again.
    if (permissionChecked && current - *permissionChecked <= kPermissionInterval)
        return;
    permissionChecked = current;
    MicrophoneStatus read = system_.peers().microphone->status();
    // An unchanged status publishes nothing.
    if (read == state_.microphonePermission)
        return;
    state_.microphonePermission = read;
    // Losing authorization ends a dictation or chat in progress. A read-aloud does not use the
    // microphone and goes on.
    if (read != MicrophoneStatus::Authorized && (state_.recording || state_.conversation))
        stop();
    state_.changed.notify();
    snapshot();
}

} // namespace mirel::notch
