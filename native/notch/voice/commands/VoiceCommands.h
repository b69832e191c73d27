#pragma once
// The `voice` commands that the desktop sends to the chat's voice object:
// previews, model downloads and removals, the switches, the stored choices
// and the settings pages. The handler reaches into the three voice
// objects, so it is their friend rather than a part of each.

#include <nlohmann/json.hpp>

namespace mirel::notch {

class Voice;

// System Settings addresses that commands ask to open.
inline constexpr const char* kAccessibilitySettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr const char* kScreenRecordingSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
inline constexpr const char* kMicrophoneSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

class VoiceCommands {
public:
    // One `voice` message; a message without a string "action" is "status".
    static void handle(Voice& voice, const nlohmann::json& message);

private:
    static bool previewAgent(Voice& voice, const nlohmann::json& message);
    static bool removeModel(Voice& voice, const nlohmann::json& message);
    static bool downloadModel(Voice& voice, const nlohmann::json& message);
    static bool enable(Voice& voice, const nlohmann::json& message);
    static bool configure(Voice& voice, const nlohmann::json& message);
    static void requestMicrophone(Voice& voice);
    static void openSettings(Voice& voice, const char* address);
    static void startTask(Voice& voice, const std::string& action);
};

} // namespace mirel::notch
