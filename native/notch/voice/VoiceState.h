#pragma once
// What one voice object shows: the flags of the session that runs, the
// status line and error, the switches, the microphone's authorization and
// the progress of a speech-model download. Plain values, written by the
// voice object's parts on the main thread; the widget's state and the
// views observe `changed`, and nothing here reaches back into the parts.

#include <optional>
#include <string>

#include "native/notch/Published.h"
#include "native/notch/voice/MicrophoneAccess.h"

namespace mirel::notch {

struct VoiceState {
    // Announces every change of the fields below that the views show.
    ChangeSignal changed;

    bool conversation = false;
    bool recording = false;
    bool loading = false;
    bool speaking = false;
    bool processing = false;
    bool dictationEnabled = false;
    bool speechEnabled = false;
    bool requestingPermission = false;
    std::string status;
    std::string error;
    std::optional<std::string> readAloudText;
    // Of the catalog download this voice object runs (the menu's downloads).
    std::string downloadID;
    std::optional<double> downloadFraction;
    std::string downloadPhase;
    // The microphone authorization as last read.
    MicrophoneStatus microphonePermission = MicrophoneStatus::NotDetermined;

    bool active() const { return recording || conversation || speaking || processing; }
    // Announces only a real change.
    void setError(std::string text)
    {
        if (text == error)
            return;
        error = std::move(text);
        changed.notify();
    }
};

} // namespace mirel::notch
