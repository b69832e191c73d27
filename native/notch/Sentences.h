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

// Computer use: the driver's answers and its confirmation alert.
inline constexpr const char* kEnableAccessibility
    = "Enable Accessibility in Permissions before starting computer use.";
inline constexpr const char* kComputerUseStopped = "Computer use stopped or display/permission changed.";
inline constexpr const char* kInvalidActionSequence = "Invalid computer action sequence.";
inline constexpr const char* kInvalidDesktopAction = "The model proposed an unsupported or invalid desktop action.";
inline constexpr const char* kShortcutUnavailable = "This shortcut is unavailable on the current keyboard layout.";
inline constexpr const char* kComputerActionsCancelled = "Computer actions cancelled.";
inline constexpr const char* kCouldNotRestoreApp = "Could not restore the target app. No actions were executed.";
inline constexpr const char* kDisplayOrPermissionChanged
    = "Display or Accessibility permission changed. Computer use stopped.";
// A drag, a wait or the last pause cut short by the end of the task.
inline constexpr const char* kComputerActionInterrupted = "The operation was cancelled.";
// A second batch for the task while one still runs.
inline constexpr const char* kComputerBatchRunning = "Another batch of computer actions is still running.";
inline constexpr const char* kReviewActionDefault = "Review this action before continuing.";
inline constexpr const char* kProviderChecks = "Provider checks:";
inline constexpr const char* kSafetyCheck = "Safety check";
inline constexpr const char* kReviewActionCarefully = "Review this action carefully.";
inline constexpr const char* kConfirmSensitiveAction = "Confirm sensitive action";
inline constexpr const char* kConfirmSensitiveInformative
    = "Review before continuing. Escape or Stop in the widget ends this task.";
inline constexpr const char* kConfirm = "Confirm";

// The composer.
inline constexpr const char* kPlaceholderType = "Type to Mirel";
inline constexpr const char* kPlaceholderVoice = "Talk to Mirel";
inline constexpr const char* kPlaceholderComputer = "Ask your mirel to use your computer…";
inline constexpr const char* kPreparing = "Preparing Mirel…";
inline constexpr const char* kThinking = "Thinking…";
inline constexpr const char* kAnotherChatResponding = "Another chat is responding…";

// The review card.
inline constexpr const char* kReviewEmail = "Review email";
inline constexpr const char* kReviewChange = "Review change";
inline constexpr const char* kNothingChanges = "Nothing changes until you confirm.";
inline constexpr const char* kRowAccount = "Account";
inline constexpr const char* kRowTarget = "Target";
inline constexpr const char* kRowTo = "To";
inline constexpr const char* kRowSubject = "Subject";
inline constexpr const char* kRowAction = "Action";
inline constexpr const char* kRowWhen = "When";
inline constexpr const char* kEmptyText = "(Empty text)";
inline constexpr const char* kRequestExpired = "Request expired";
inline constexpr const char* kApprovalRequired = "Approval required";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kMarkAsRead = "Mark as read";
inline constexpr const char* kSendEmail = "Send email";
inline constexpr const char* kConfirmChange = "Confirm change";

// Replies, attachments and generated media.
inline constexpr const char* kCopyCode = "Copy code";
inline constexpr const char* kCodeHeading = "Code";
inline constexpr const char* kCopyMessage = "Copy message";
inline constexpr const char* kReadAloud = "Read aloud";
inline constexpr const char* kStopReading = "Stop reading";
inline constexpr const char* kRemoveAttachment = "Remove attachment";
inline constexpr const char* kFileCouldNotOpen = "This file could not be opened. It may have moved.";
inline constexpr const char* kImageNoLongerAvailable = "This image is no longer available.";
inline constexpr const char* kCouldNotSave = "Could not save this file. Check the folder and available space.";
inline constexpr const char* kSaveGenerated = "Save generated ";
inline constexpr const char* kSave = "Save";
inline constexpr const char* kShowInFolder = "Show in Folder";

// What assistive technology hears of the composer and of the close button
// over its corner.
inline constexpr const char* kPromptHint
    = "Enter sends the message. Maximum 250 characters; text wraps automatically.";
inline constexpr const char* kMessageYourMirel = "Message your mirel";
inline constexpr const char* kStopComputerUse = "Stop computer use";
inline constexpr const char* kComputerUseMode = "Computer use mode";
inline constexpr const char* kEndVoiceChat = "End voice chat";
inline constexpr const char* kStartVoiceChat = "Start voice chat";
inline constexpr const char* kSendQuickChat = "Send quick chat";
inline constexpr const char* kToggleOn = "On";
inline constexpr const char* kToggleOff = "Off";
inline constexpr const char* kCloseMirel = "Close Mirel";

// The panel's context menu.
inline constexpr const char* kStopVoice = "Stop voice";
inline constexpr const char* kQuit = "Quit";
// Our own: the menu of a reply's text, named as the other texts' menus name
// these items.
inline constexpr const char* kCopy = "Copy";
inline constexpr const char* kSelectAll = "Select All";

// Our own: the program's name, which the desktop shows for each of its
// windows (GNOME's top bar names the application of the window in front).
inline constexpr const char* kProgramName = "Mirel";

// The application menu, carried by the status item's context menu.
inline constexpr const char* kAboutMirel = "About Mirel";
inline constexpr const char* kQuitMirel = "Quit Mirel";
inline constexpr const char* kAboutVersionPrefix = "Version ";

// Voice.
inline constexpr const char* kAudioProviderNoAnswer = "The audio provider did not respond. Try again.";
inline constexpr const char* kWhisperNotInstalled = "Download Whisper in Local Models first.";
inline constexpr const char* kWhisperIncomplete = "The Whisper download is incomplete.";
inline constexpr const char* kWhisperVerificationFailed = "Whisper model verification failed. Please download it again.";
inline constexpr const char* kWhisperCouldNotDownload = "Whisper could not be downloaded. Try again when online.";
inline constexpr const char* kWhisperDidNotFinish = "Whisper download did not finish.";
inline constexpr const char* kWhisperCouldNotTranscribe = "Whisper could not transcribe this recording. Try again.";
inline constexpr const char* kPreparingDownload = "Preparing download…";
inline constexpr const char* kDownloadingFiles = "Downloading…";
inline constexpr const char* kPreparingModel = "Preparing model…";
inline constexpr const char* kDownloadingWhisper = "Downloading";
inline constexpr const char* kLoadingParakeet = "Downloading and loading Parakeet…";
inline constexpr const char* kParakeetReady = "Parakeet is ready";
inline constexpr const char* kLoadingKokoro = "Downloading and loading Kokoro…";
inline constexpr const char* kKokoroReady = "Kokoro is ready";
inline constexpr const char* kLoadingPocketTts = "Downloading and loading PocketTTS…";
inline constexpr const char* kPocketTtsReady = "PocketTTS is ready";

// Voice: listening and sessions.
inline constexpr const char* kTalkToMirel = "Talk to Mirel";
inline constexpr const char* kTranscribing = "Transcribing…";
inline constexpr const char* kFinishingDictation = "Finishing dictation…";
inline constexpr const char* kNoSpeechDetected = "No speech detected. Tap the microphone to try again.";
inline constexpr const char* kNoMicrophone = "No microphone is available.";
inline constexpr const char* kMicrophoneStopped = "The microphone stopped delivering audio. Check your input device and try again.";
inline constexpr const char* kMicrophoneAccessOff = "Microphone access is off. Allow Mirel in System Settings → Privacy & Security → Microphone.";
inline constexpr const char* kDownloadVoiceModels = "Download the voice models in Settings → Local Models first.";

// Speech and playback.
inline constexpr const char* kSpeaking = "Speaking…";
inline constexpr const char* kCodeShownInChat = "Code is shown in the chat.";
inline constexpr const char* kUnsupportedSpeechAudio = "The speech model returned unsupported audio.";
inline constexpr const char* kInvalidSpeechAudio = "Invalid speech audio.";
// The preview greetings, by the first letter of the Kokoro voice.
inline constexpr const char* kGreetingSpanish = "Hola, soy Mirel. ¿En qué puedo ayudarte hoy?";
inline constexpr const char* kGreetingFrench = "Bonjour, je suis Mirel. Comment puis-je vous aider aujourd’hui ?";
inline constexpr const char* kGreetingHindi = "नमस्ते, मैं Mirel हूँ। आज मैं आपकी कैसे मदद कर सकती हूँ?";
inline constexpr const char* kGreetingItalian = "Ciao, sono Mirel. Come posso aiutarti oggi?";
inline constexpr const char* kGreetingJapanese = "こんにちは、Mirelです。今日はどのようなお手伝いができますか？";
inline constexpr const char* kGreetingPortuguese = "Olá, eu sou Mirel. Como posso ajudar você hoje?";
inline constexpr const char* kGreetingChinese = "你好，我是Mirel。今天有什么可以帮你的吗？";
inline constexpr const char* kGreetingEnglish = "Hello, I'm Mirel. How can I help you today?";

// The voice commands.
inline constexpr const char* kDownloadSpeechModelFirst = "Download this speech model in Local Models first.";
inline constexpr const char* kChooseCompatibleVoice = "Choose a compatible voice.";
inline constexpr const char* kStopBeforeRemoving = "Stop voice playback or wait for the download before removing a model.";
inline constexpr const char* kCouldNotMoveToTrash = "Could not move the model to Trash. Check folder permissions and try again.";

// The menu's status item and panel: its header, home and models pages.
inline constexpr const char* kMenuTitle = "Mirel";
inline constexpr const char* kMenuStatusLabel = "Mirel menu";
inline constexpr const char* kMenuDownloadToStart = "Download Intelligence to get started";
inline constexpr const char* kMenuOpen = "Open";
inline constexpr const char* kMenuOpenChat = "Open chat";
inline constexpr const char* kMenuBackTo = "Back to ";
inline constexpr const char* kMenuIntelligence = "Intelligence";
inline constexpr const char* kMenuInstalledSuffix = " installed";
inline constexpr const char* kMenuServices = "Services";
inline constexpr const char* kMenuServicesSubtitle = "Gmail and Google Calendar";
inline constexpr const char* kMenuPermissions = "Permissions";
inline constexpr const char* kMenuPermissionsSubtitle = "Microphone and screen";
inline constexpr const char* kMenuSettings = "Settings";
inline constexpr const char* kMenuSettingsSubtitle = "Intelligence and voice";
inline constexpr const char* kMenuDoubleTapHint = "Double-tap right Super to open chat";
inline constexpr const char* kMenuInstalled = "Installed";
inline constexpr const char* kMenuRecommended = "Recommended for this computer";
inline constexpr const char* kMenuNotEnoughStorage = "Not enough free storage";
inline constexpr const char* kMenuDownloadPrefix = "Download ";

// The menu: model rows, the menu-action exchange, agent drafts.
inline constexpr const char* kCapabilityChat = "Chat";
inline constexpr const char* kCapabilitySpeech = "Speech";
inline constexpr const char* kCapabilityTranscribe = "Transcription";
inline constexpr const char* kCapabilityImage = "Images";
inline constexpr const char* kCapabilityVideo = "Video";
inline constexpr const char* kBestFit = "Best fit";
inline constexpr const char* kMenuNoResponse = "Mirel did not respond. Try again.";
inline constexpr const char* kEnterAgentName = "Enter a name to save this mirel.";
inline constexpr const char* kChooseInstalledModel = "Choose installed Intelligence.";
inline constexpr const char* kNewAgentInstructions
    = "You are Mirel a thoughtful personal assistant. Be clear, useful and concise.";
inline constexpr const char* kChoiceNone = "None";
inline constexpr const char* kLanguageAutomatic = "Automatic — match reply";
inline constexpr const char* kLanguageEnglishUS = "English (US)";
inline constexpr const char* kLanguageEnglishUK = "English (UK)";
inline constexpr const char* kLanguageSpanish = "Spanish";
inline constexpr const char* kLanguageFrench = "French";
inline constexpr const char* kLanguageHindi = "Hindi";
inline constexpr const char* kLanguageItalian = "Italian";
inline constexpr const char* kLanguageJapanese = "Japanese";
inline constexpr const char* kLanguagePortuguese = "Portuguese";
inline constexpr const char* kLanguageChinese = "Chinese";

// The menu's forms: the agent form, services, permissions, one local model.
inline constexpr const char* kFormSettings = "Settings";
inline constexpr const char* kFieldIntelligence = "Intelligence";
inline constexpr const char* kFieldComputerUse = "Computer use";
inline constexpr const char* kFieldImages = "Images";
inline constexpr const char* kFieldVideo = "Video";
inline constexpr const char* kFieldSpeech = "Speech";
inline constexpr const char* kFieldTranscription = "Transcription";
inline constexpr const char* kFieldLanguage = "Language";
inline constexpr const char* kFieldVoice = "Voice";
inline constexpr const char* kFieldExpanded = "Expanded";
inline constexpr const char* kFieldCollapsed = "Collapsed";
inline constexpr const char* kPreviewVoice = "Preview voice";
inline constexpr const char* kStopPreview = "Stop preview";
inline constexpr const char* kRetrySaving = "Retry saving";
inline constexpr const char* kSavingAgent = "Saving…";
inline constexpr const char* kFormQuit = "Quit";
inline constexpr const char* kFormServices = "Services";
inline constexpr const char* kServiceGmail = "Gmail";
inline constexpr const char* kServiceCalendar = "Google Calendar";
inline constexpr const char* kWaitingForSignIn = "Waiting for sign-in…";
inline constexpr const char* kFormCancel = "Cancel";
inline constexpr const char* kFormPermissions = "Permissions";
inline constexpr const char* kPermissionMicrophone = "Microphone";
inline constexpr const char* kPermissionMicrophoneSubtitle = "Talk to Mirel";
inline constexpr const char* kPermissionScreen = "Screen capture";
inline constexpr const char* kPermissionScreenSubtitle = "See what’s on your screen";
inline constexpr const char* kContextLength = "Context length";
inline constexpr const char* kContextSizeUnit = "K";
inline constexpr const char* kLargerContext = "Larger context uses more memory.";
inline constexpr const char* kDeleteModel = "Delete";
inline constexpr const char* kDeleteTitleStart = "Delete ";
inline constexpr const char* kDeleteTitleEnd = "?";
inline constexpr const char* kDeleteExplanation
    = "Removes the downloaded files. Mirel will need another model or a new download.";
inline constexpr const char* kUpdatingModel = "Updating…";

// The "Software Update" window.
inline constexpr const char* kSoftwareUpdateTitle = "Software Update";
inline constexpr const char* kUpdateHeadline = "A new version of Mirel is available!";
inline constexpr const char* kUpdateSubtitleStart = "Mirel ";
inline constexpr const char* kUpdateSubtitleMiddle = " is available—you have ";
inline constexpr const char* kUpdateSubtitleEnd = ".";
inline constexpr const char* kReleaseNotes = "Release Notes:";
inline constexpr const char* kDefaultReleaseNotes = "This update includes improvements and fixes.";
inline constexpr const char* kInstallingUpdate = "Downloading, verifying, and installing…";
inline constexpr const char* kUpdateRuntimeBusy = "Finish the current chat, voice session, or download before installing.";
inline constexpr const char* kSkipThisVersion = "Skip This Version";
inline constexpr const char* kLater = "Later";
inline constexpr const char* kInstallUpdate = "Install Update";
inline constexpr const char* kRestartAfterInstall = "Mirel will restart after installation.";

} // namespace mirel::notch::sentences
