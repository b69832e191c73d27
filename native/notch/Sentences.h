#pragma once
// Every sentence that mirel-notch shows or sends, in one place so that each
// is checked once. They reach the user unchanged.

namespace mirel::notch::sentences {

inline constexpr const char* kFilesNoLongerAvailable = "These files are no longer available.";
inline constexpr const char* kCouldNotCaptureScreen = "Could not capture the screen.";
inline constexpr const char* kScreenCaptureTurnedOff
    = "Screen capture was turned off. Send your message again without screen context.";
inline constexpr const char* kReviewNoLongerActive = "This request is no longer active.";
inline constexpr const char* kWidgetBusy = "The widget is busy or this task is no longer active.";
inline constexpr const char* kEnableDictation
    = "Enable Dictation in Permissions and choose a transcription model for this mirel.";
inline constexpr const char* kGenerating = "Generating…";

} // namespace mirel::notch::sentences
