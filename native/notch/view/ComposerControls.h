#pragma once
// What the composer shows for the selected tab: the placeholder, the
// computer-use button and the voice-or-send button with their enabled
// flags. The widgets only draw these answers.

#include <string>

namespace mirel::notch {

struct ComposerInputs {
    std::string draft;
    bool computerMode = false; // of the selected tab
    bool computerRunning = false;
    bool screenCaptureAllowed = false;
    bool accessibilityAllowed = false;
    bool agentHasComputerModel = false;
    bool anyPending = false;
    bool voiceRecording = false;
    bool voiceConversation = false;
    bool voiceLoading = false;
    bool voiceActive = false;
    bool canVoiceChat = false;
};

enum class ComputerButton { None, Toggle, Stop };
enum class TrailingButton { VoiceChat, Send, EndVoice };

struct ComposerControls {
    // Empty while the draft holds text: no placeholder is shown then.
    std::string placeholder;
    ComputerButton computer = ComputerButton::None;
    bool computerEnabled = true;
    TrailingButton trailing = TrailingButton::Send;
    bool trailingEnabled = true;
};

ComposerControls composerControls(const ComposerInputs& in);

} // namespace mirel::notch
