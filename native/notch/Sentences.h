#pragma once
// Every sentence that mirel-notch shows or sends, in one place so that each
// is checked once. They reach the user unchanged. Each is a character array,
// which serves wherever its literal would. A sentence that another program
// shows too stands in common/sentences.h, named here where it belongs.

#include "common/sentences.h"

namespace mirel::notch::sentences {

inline constexpr char kFilesNoLongerAvailable[] = "These files are no longer available.";
using mirel::sentences::kCouldNotCaptureScreen;
inline constexpr char kScreenCaptureTurnedOff[]
    = "Screen capture was turned off. Send your message again without screen context.";
using mirel::sentences::kRequestNoLongerActive;
inline constexpr char kWidgetBusy[] = "The widget is busy or this task is no longer active.";
inline constexpr char kEnableDictation[]
    = "Enable Dictation in Permissions and choose a transcription model for this mirel.";
inline constexpr char kGenerating[] = "Generating…";

// Computer use: the driver's answers and its confirmation alert.
inline constexpr char kEnableAccessibility[]
    = "Enable Accessibility in Permissions before starting computer use.";
inline constexpr char kComputerUseStopped[] = "Computer use stopped or display/permission changed.";
inline constexpr char kInvalidActionSequence[] = "Invalid computer action sequence.";
inline constexpr char kInvalidDesktopAction[] = "The model proposed an unsupported or invalid desktop action.";
inline constexpr char kShortcutUnavailable[] = "This shortcut is unavailable on the current keyboard layout.";
inline constexpr char kComputerActionsCancelled[] = "Computer actions cancelled.";
inline constexpr char kCouldNotRestoreApp[] = "Could not restore the target app. No actions were executed.";
inline constexpr char kDisplayOrPermissionChanged[]
    = "Display or Accessibility permission changed. Computer use stopped.";
// A drag, a wait or the last pause cut short by the end of the task.
inline constexpr char kComputerActionInterrupted[] = "The operation was cancelled.";
// A second batch for the task while one still runs.
inline constexpr char kComputerBatchRunning[] = "Another batch of computer actions is still running.";
inline constexpr char kReviewActionDefault[] = "Review this action before continuing.";
inline constexpr char kProviderChecks[] = "Provider checks:";
inline constexpr char kSafetyCheck[] = "Safety check";
inline constexpr char kReviewActionCarefully[] = "Review this action carefully.";
inline constexpr char kConfirmSensitiveAction[] = "Confirm sensitive action";
inline constexpr char kConfirmSensitiveInformative[]
    = "Review before continuing. Escape or Stop in the widget ends this task.";
inline constexpr char kConfirm[] = "Confirm";

// The composer.
inline constexpr char kPlaceholderType[] = "Type to Mirel";
inline constexpr char kPlaceholderVoice[] = "Talk to Mirel";
inline constexpr char kPlaceholderComputer[] = "Ask your mirel to use your computer…";
inline constexpr char kPreparing[] = "Preparing Mirel…";
inline constexpr char kThinking[] = "Thinking…";
inline constexpr char kAnotherChatResponding[] = "Another chat is responding…";

// The review card.
inline constexpr char kReviewEmail[] = "Review email";
inline constexpr char kReviewChange[] = "Review change";
inline constexpr char kNothingChanges[] = "Nothing changes until you confirm.";
inline constexpr char kRowAccount[] = "Account";
inline constexpr char kRowTarget[] = "Target";
inline constexpr char kRowTo[] = "To";
inline constexpr char kRowSubject[] = "Subject";
inline constexpr char kRowAction[] = "Action";
inline constexpr char kRowWhen[] = "When";
inline constexpr char kEmptyText[] = "(Empty text)";
inline constexpr char kRequestExpired[] = "Request expired";
inline constexpr char kApprovalRequired[] = "Approval required";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kMarkAsRead[] = "Mark as read";
inline constexpr char kSendEmail[] = "Send email";
inline constexpr char kConfirmChange[] = "Confirm change";

// Replies, attachments and generated media.
inline constexpr char kCopyCode[] = "Copy code";
inline constexpr char kCodeHeading[] = "Code";
inline constexpr char kCopyMessage[] = "Copy message";
inline constexpr char kReadAloud[] = "Read aloud";
inline constexpr char kStopReading[] = "Stop reading";
inline constexpr char kRemoveAttachment[] = "Remove attachment";
inline constexpr char kFileCouldNotOpen[] = "This file could not be opened. It may have moved.";
inline constexpr char kImageNoLongerAvailable[] = "This image is no longer available.";
inline constexpr char kCouldNotSave[] = "Could not save this file. Check the folder and available space.";
inline constexpr char kSaveGenerated[] = "Save generated ";
inline constexpr char kSave[] = "Save";
inline constexpr char kShowInFolder[] = "Show in Folder";

// What assistive technology hears of the composer and of the close button
// over its corner.
inline constexpr char kPromptHint[]
    = "Enter sends the message. Maximum 250 characters; text wraps automatically.";
inline constexpr char kMessageYourMirel[] = "Message your mirel";
inline constexpr char kStopComputerUse[] = "Stop computer use";
inline constexpr char kComputerUseMode[] = "Computer use mode";
inline constexpr char kEndVoiceChat[] = "End voice chat";
inline constexpr char kStartVoiceChat[] = "Start voice chat";
inline constexpr char kSendQuickChat[] = "Send quick chat";
inline constexpr char kToggleOn[] = "On";
inline constexpr char kToggleOff[] = "Off";
inline constexpr char kCloseMirel[] = "Close Mirel";

// The panel's context menu.
inline constexpr char kStopVoice[] = "Stop voice";
inline constexpr char kQuit[] = "Quit";
// Our own: the menu of a reply's text, named as the other texts' menus name
// these items.
inline constexpr char kCopy[] = "Copy";
inline constexpr char kSelectAll[] = "Select All";

// Our own: the program's name, which the desktop shows for each of its
// windows (GNOME's top bar names the application of the window in front).
inline constexpr const char* kProgramName = "Mirel";

// The application menu, carried by the status item's context menu.
inline constexpr char kAboutMirel[] = "About Mirel";
inline constexpr char kQuitMirel[] = "Quit Mirel";
inline constexpr char kAboutVersionPrefix[] = "Version ";

// Voice.
inline constexpr char kAudioProviderNoAnswer[] = "The audio provider did not respond. Try again.";
inline constexpr char kWhisperNotInstalled[] = "Download Whisper in Local Models first.";
inline constexpr char kWhisperIncomplete[] = "The Whisper download is incomplete.";
inline constexpr char kWhisperVerificationFailed[] = "Whisper model verification failed. Please download it again.";
inline constexpr char kWhisperCouldNotDownload[] = "Whisper could not be downloaded. Try again when online.";
inline constexpr char kWhisperDidNotFinish[] = "Whisper download did not finish.";
inline constexpr char kWhisperCouldNotTranscribe[] = "Whisper could not transcribe this recording. Try again.";
inline constexpr char kPreparingDownload[] = "Preparing download…";
inline constexpr char kDownloadingFiles[] = "Downloading…";
inline constexpr char kPreparingModel[] = "Preparing model…";
inline constexpr char kDownloadingWhisper[] = "Downloading";
inline constexpr char kLoadingParakeet[] = "Downloading and loading Parakeet…";
inline constexpr char kParakeetReady[] = "Parakeet is ready";
inline constexpr char kLoadingKokoro[] = "Downloading and loading Kokoro…";
inline constexpr char kKokoroReady[] = "Kokoro is ready";
inline constexpr char kLoadingPocketTts[] = "Downloading and loading PocketTTS…";
inline constexpr char kPocketTtsReady[] = "PocketTTS is ready";
inline constexpr char kRecognizerNotInstalled[] = "The speech recognition model is not installed.";
inline constexpr char kRecognizerCouldNotLoad[] = "The speech recognition model could not be loaded.";
inline constexpr char kKokoroNotInstalled[] = "The Kokoro model is not installed.";
inline constexpr char kPocketTtsNotInstalled[] = "The PocketTTS model is not installed.";
inline constexpr char kSynthesizerCouldNotStart[] = "The speech synthesizer could not start.";
inline constexpr char kSynthesizerHasNoVoice[] = "The speech synthesizer has no voice.";
inline constexpr char kSynthesizerFailed[] = "The speech synthesizer failed.";
// Our own, each said after a path. Where Mirel keeps a speech model's
// folder, or a folder in it, stands a link, a file, or a folder that Mirel
// did not make: a download follows, replaces and deletes nothing there.
using mirel::sentences::kNotAModelFolderOfMirels;
// Where one of the model's files goes stands something that is not a file.
inline constexpr char kNotAModelFileOfMirels[]
    = " is not a file of Mirel’s, so Mirel leaves it there. Move it away, then download the model again.";
// A removal that meets the same moves nothing.
inline constexpr char kModelFolderLeftAlone[] = " is not a folder of Mirel’s, so Mirel leaves it where it is.";

// Voice: listening and sessions.
inline constexpr char kTalkToMirel[] = "Talk to Mirel";
inline constexpr char kTranscribing[] = "Transcribing…";
inline constexpr char kFinishingDictation[] = "Finishing dictation…";
inline constexpr char kNoSpeechDetected[] = "No speech detected. Tap the microphone to try again.";
inline constexpr char kNoMicrophone[] = "No microphone is available.";
inline constexpr char kMicrophoneStopped[] = "The microphone stopped delivering audio. Check your input device and try again.";
inline constexpr char kMicrophoneAccessOff[] = "Microphone access is off. Allow Mirel in System Settings → Privacy & Security → Microphone.";
inline constexpr char kDownloadVoiceModels[] = "Download the voice models in Settings → Local Models first.";

// Speech and playback.
inline constexpr char kSpeaking[] = "Speaking…";
inline constexpr char kCodeShownInChat[] = "Code is shown in the chat.";
inline constexpr char kUnsupportedSpeechAudio[] = "The speech model returned unsupported audio.";
inline constexpr char kInvalidSpeechAudio[] = "Invalid speech audio.";
// The preview greetings, by the first letter of the Kokoro voice.
inline constexpr char kGreetingSpanish[] = "Hola, soy Mirel. ¿En qué puedo ayudarte hoy?";
inline constexpr char kGreetingFrench[] = "Bonjour, je suis Mirel. Comment puis-je vous aider aujourd’hui ?";
inline constexpr char kGreetingHindi[] = "नमस्ते, मैं Mirel हूँ। आज मैं आपकी कैसे मदद कर सकती हूँ?";
inline constexpr char kGreetingItalian[] = "Ciao, sono Mirel. Come posso aiutarti oggi?";
inline constexpr char kGreetingJapanese[] = "こんにちは、Mirelです。今日はどのようなお手伝いができますか？";
inline constexpr char kGreetingPortuguese[] = "Olá, eu sou Mirel. Como posso ajudar você hoje?";
inline constexpr char kGreetingChinese[] = "你好，我是Mirel。今天有什么可以帮你的吗？";
inline constexpr char kGreetingEnglish[] = "Hello, I'm Mirel. How can I help you today?";

// The voice commands.
inline constexpr char kDownloadSpeechModelFirst[] = "Download this speech model in Local Models first.";
inline constexpr char kChooseCompatibleVoice[] = "Choose a compatible voice.";
inline constexpr char kStopBeforeRemoving[] = "Stop voice playback or wait for the download before removing a model.";
inline constexpr char kCouldNotMoveToTrash[] = "Could not move the model to Trash. Check folder permissions and try again.";

// The menu's status item and panel: its header, home and models pages.
inline constexpr char kMenuTitle[] = "Mirel";
inline constexpr char kMenuStatusLabel[] = "Mirel menu";
inline constexpr char kMenuDownloadToStart[] = "Download Intelligence to get started";
inline constexpr char kMenuOpen[] = "Open";
inline constexpr char kMenuOpenChat[] = "Open chat";
inline constexpr char kMenuBackTo[] = "Back to ";
inline constexpr char kMenuIntelligence[] = "Intelligence";
inline constexpr char kMenuInstalledSuffix[] = " installed";
inline constexpr char kMenuServices[] = "Services";
inline constexpr char kMenuServicesSubtitle[] = "Gmail and Google Calendar";
inline constexpr char kMenuPermissions[] = "Permissions";
inline constexpr char kMenuPermissionsSubtitle[] = "Microphone and screen";
inline constexpr char kMenuSettings[] = "Settings";
inline constexpr char kMenuSettingsSubtitle[] = "Intelligence and voice";
inline constexpr char kMenuDoubleTapHint[] = "Double-tap right Super to open chat";
inline constexpr char kMenuInstalled[] = "Installed";
inline constexpr char kMenuRecommended[] = "Recommended for this computer";
inline constexpr char kMenuNotEnoughStorage[] = "Not enough free storage";
inline constexpr char kMenuDownloadPrefix[] = "Download ";

// The menu: model rows, the menu-action exchange, agent drafts.
inline constexpr char kCapabilityChat[] = "Chat";
inline constexpr char kCapabilitySpeech[] = "Speech";
inline constexpr char kCapabilityTranscribe[] = "Transcription";
inline constexpr char kCapabilityImage[] = "Images";
inline constexpr char kCapabilityVideo[] = "Video";
inline constexpr char kBestFit[] = "Best fit";
inline constexpr char kMenuNoResponse[] = "Mirel did not respond. Try again.";
inline constexpr char kEnterAgentName[] = "Enter a name to save this mirel.";
inline constexpr char kChooseInstalledModel[] = "Choose installed Intelligence.";
inline constexpr char kNewAgentInstructions[]
    = "You are Mirel a thoughtful personal assistant. Be clear, useful and concise.";
inline constexpr char kChoiceNone[] = "None";
inline constexpr char kLanguageAutomatic[] = "Automatic — match reply";
inline constexpr char kLanguageEnglishUS[] = "English (US)";
inline constexpr char kLanguageEnglishUK[] = "English (UK)";
inline constexpr char kLanguageSpanish[] = "Spanish";
inline constexpr char kLanguageFrench[] = "French";
inline constexpr char kLanguageHindi[] = "Hindi";
inline constexpr char kLanguageItalian[] = "Italian";
inline constexpr char kLanguageJapanese[] = "Japanese";
inline constexpr char kLanguagePortuguese[] = "Portuguese";
inline constexpr char kLanguageChinese[] = "Chinese";

// The menu's forms: the agent form, services, permissions, one local model.
inline constexpr char kFormSettings[] = "Settings";
inline constexpr char kFieldIntelligence[] = "Intelligence";
inline constexpr char kFieldComputerUse[] = "Computer use";
inline constexpr char kFieldImages[] = "Images";
inline constexpr char kFieldVideo[] = "Video";
inline constexpr char kFieldSpeech[] = "Speech";
inline constexpr char kFieldTranscription[] = "Transcription";
inline constexpr char kFieldLanguage[] = "Language";
inline constexpr char kFieldVoice[] = "Voice";
inline constexpr char kFieldExpanded[] = "Expanded";
inline constexpr char kFieldCollapsed[] = "Collapsed";
inline constexpr char kPreviewVoice[] = "Preview voice";
inline constexpr char kStopPreview[] = "Stop preview";
inline constexpr char kRetrySaving[] = "Retry saving";
inline constexpr char kSavingAgent[] = "Saving…";
inline constexpr char kFormQuit[] = "Quit";
inline constexpr char kFormServices[] = "Services";
inline constexpr char kServiceGmail[] = "Gmail";
inline constexpr char kServiceCalendar[] = "Google Calendar";
inline constexpr char kWaitingForSignIn[] = "Waiting for sign-in…";
inline constexpr char kFormCancel[] = "Cancel";
inline constexpr char kFormPermissions[] = "Permissions";
inline constexpr char kPermissionMicrophone[] = "Microphone";
inline constexpr char kPermissionMicrophoneSubtitle[] = "Talk to Mirel";
inline constexpr char kPermissionScreen[] = "Screen capture";
inline constexpr char kPermissionScreenSubtitle[] = "See what’s on your screen";
inline constexpr char kContextLength[] = "Context length";
inline constexpr char kContextSizeUnit[] = "K";
inline constexpr char kLargerContext[] = "Larger context uses more memory.";
inline constexpr char kDeleteModel[] = "Delete";
inline constexpr char kDeleteTitleStart[] = "Delete ";
inline constexpr char kDeleteTitleEnd[] = "?";
inline constexpr char kDeleteExplanation[]
    = "Removes the downloaded files. Mirel will need another model or a new download.";
inline constexpr char kUpdatingModel[] = "Updating…";

// The "Software Update" window.
inline constexpr char kSoftwareUpdateTitle[] = "Software Update";
inline constexpr char kUpdateHeadline[] = "A new version of Mirel is available!";
inline constexpr char kUpdateSubtitleStart[] = "Mirel ";
inline constexpr char kUpdateSubtitleMiddle[] = " is available—you have ";
inline constexpr char kUpdateSubtitleEnd[] = ".";
inline constexpr char kReleaseNotes[] = "Release Notes:";
inline constexpr char kDefaultReleaseNotes[] = "This update includes improvements and fixes.";
inline constexpr char kInstallingUpdate[] = "Downloading, verifying, and installing…";
inline constexpr char kUpdateRuntimeBusy[] = "Finish the current chat, voice session, or download before installing.";
inline constexpr char kSkipThisVersion[] = "Skip This Version";
inline constexpr char kLater[] = "Later";
inline constexpr char kInstallUpdate[] = "Install Update";
inline constexpr char kRestartAfterInstall[] = "Mirel will restart after installation.";

// The desktop's shortcut portal, in the log: a refusal of the session that
// carries the shortcut, asked again after a pause, and the last one.
inline constexpr char kShortcutRefusedStart[] = "The desktop’s shortcut portal refused Mirel’s shortcut (answer ";
inline constexpr char kShortcutRefusedAgainIn[] = "), so Mirel asks again in ";
inline constexpr char kShortcutRefusedSeconds[] = " s.";
inline constexpr char kShortcutRefusedLast[]
    = "), and the shortcut opens nothing for now: Mirel asks again once the portal starts again "
      "(or choose Quit Mirel and start Mirel again).";

} // namespace mirel::notch::sentences
