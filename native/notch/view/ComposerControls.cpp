/*
 * Turns the composer's inputs into what it shows: a placeholder only for an empty draft, the
 * computer-use button, and the trailing voice-or-send button, each with its enabled flag.
 */
#include "native/notch/view/ComposerControls.h"

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

ComposerControls composerControls(const ComposerInputs& in)
{
    ComposerControls controls;
    // A draft of spaces alone is not empty here, so it hides the placeholder even though the
    // trailing button still counts it as blank.
    if (in.draft.empty()) {
        if (in.computerMode)
            controls.placeholder = sentences::kPlaceholderComputer;
        else if (in.voiceRecording)
            controls.placeholder = sentences::kPlaceholderVoice;
        else
            controls.placeholder = sentences::kPlaceholderType;
    }

    // Stop wins over Toggle while computer use runs; without capture, accessibility and a model,
    // the button stays None.
    if (in.computerRunning) {
        controls.computer = ComputerButton::Stop;
    } else if (in.screenCaptureAllowed && in.accessibilityAllowed && in.agentHasComputerModel) {
        controls.computer = ComputerButton::Toggle;
        controls.computerEnabled = !in.anyPending && !in.voiceActive;
    }

    // A draft of white space alone counts as empty: it would send nothing.
    bool blank = mirel::isBlank(in.draft);
    // An ongoing voice conversation always shows EndVoice, left enabled, whatever the draft holds.
    if (in.voiceConversation) {
        controls.trailing = TrailingButton::EndVoice;
    } else if (blank && in.canVoiceChat && !in.computerMode) {
        controls.trailing = TrailingButton::VoiceChat;
        controls.trailingEnabled = !in.anyPending && !in.voiceLoading && !in.voiceActive;
    } else {
        controls.trailing = TrailingButton::Send;
        controls.trailingEnabled = !in.anyPending && !blank;
    }
    return controls;
}

} // namespace mirel::notch
