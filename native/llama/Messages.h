#pragma once
// Every sentence that mirel-llama words itself, in one place so that each is
// checked once. They reach the user unchanged.

namespace mirel::llama::messages {

inline constexpr const char* kMissingArguments = "Missing model storage or catalog path.";
inline constexpr const char* kRequestTooLarge = "Request too large.";
inline constexpr const char* kUnsupportedMac = "Local models require an Apple Silicon Mac with macOS 14 or later.";
inline constexpr const char* kChooseCatalogModel = "Choose a model from Mirel’s catalog.";
inline constexpr const char* kChooseContextSize = "Choose a context size.";
inline constexpr const char* kChooseSupportedContextSize = "Choose a supported context size.";
inline constexpr const char* kDownloadFirst = "Download this model in Settings first.";
inline constexpr const char* kModelDamaged = "The model is damaged. Remove it and download it again.";
inline constexpr const char* kNotEnoughStorage = "Not enough free storage. Free up space and try again.";
inline constexpr const char* kDownloadFailed = "The model download failed. Try again when you’re online.";
inline constexpr const char* kVerificationFailed = "Model file verification failed. Please retry the download.";
inline constexpr const char* kInvalidCatalog = "Invalid model catalog.";
inline constexpr const char* kInvalidCatalogMetadata = "Invalid catalog model metadata.";
inline constexpr const char* kCatalogSignatureInvalid = "Catalog signature is invalid.";
inline constexpr const char* kCatalogNeedsNewerVersion = "Catalog needs a newer Mirel version.";
inline constexpr const char* kCatalogUnavailable = "Catalog unavailable.";
inline constexpr const char* kCatalogTooLarge = "Catalog too large.";

inline constexpr const char* kBestFit = "Best fit for this computer";
inline constexpr const char* kFitsMemoryBudget = "Fits this computer’s memory budget";
inline constexpr const char* kNeedsMoreHeadroom = "Requires more memory headroom";
inline constexpr const char* kUnsupportedDeviceName = "Unsupported Mac";

// "This model needs at least <N> GB of memory. Choose the smaller model."
inline constexpr const char* kNeedsMemoryPrefix = "This model needs at least ";
inline constexpr const char* kNeedsMemorySuffix = " GB of memory. Choose the smaller model.";

// Our own: a shipped catalog whose numbers would overflow the fit arithmetic.
inline constexpr const char* kCatalogNumberTooLarge = "The model catalog holds a size that is too large.";
// Our own: a shipped catalog entry whose id, revision or file path cannot
// form a download address (or would leave the model's folder).
inline constexpr const char* kInvalidDownloadAddress = "This model’s download address is not valid.";

// Our own: a model of the user's own (its weights linked in by the script)
// whose file has changed or gone since: no download would bring it back.
// The shipped catalog is read once, at start, so the script's new entry
// counts only from the next start.
inline constexpr const char* kOwnModelChanged = "Your own model file has changed or moved since you installed it. "
                                                "Run scripts/use-own-model.sh again, then restart Mirel.";

// Downloads.
inline constexpr const char* kDownloadNoResponse = "The download returned no response.";
inline constexpr const char* kDownloadNotFinished = "The download did not finish.";

// The inference server.
inline constexpr const char* kNoLocalPort = "Could not reserve a local model port.";
inline constexpr const char* kMissingWeights = "Missing model weights.";
inline constexpr const char* kEngineStopped = "The local inference engine stopped while loading the model.";
// Our own: the server ended while it answered. The words the desktop uses
// when this service ends, as the user loses the same and can do the same:
// the next request starts the engine again.
inline constexpr const char* kEngineStoppedUnexpectedly = "The local inference engine stopped unexpectedly. Please retry.";
inline constexpr const char* kLoadTooLong = "The local model took too long to load.";
inline constexpr const char* kCouldNotProcess = "The local model could not process this conversation.";
inline constexpr const char* kInvalidResponse = "Invalid local model response.";
inline constexpr const char* kCapacityReached = "This conversation has reached its capacity. Delete chat history in "
                                                "Settings to start fresh, or increase the context length in "
                                                "Intelligence.";

// Chat, speech and transcription.
inline constexpr const char* kEmptyAnswer = "The model returned an empty answer. Please try again.";
inline constexpr const char* kInvalidSpeechRequest = "Invalid speech request.";
inline constexpr const char* kUnsupportedSpeechAudio = "The model returned unsupported speech audio.";
inline constexpr const char* kInvalidRecording = "Invalid recording.";
inline constexpr const char* kInvalidChatMessages = "Invalid chat messages.";
inline constexpr const char* kInvalidChatHistory = "Invalid chat history.";
inline constexpr const char* kInvalidImageAttachments = "Invalid image attachments.";
inline constexpr const char* kUnreadableImage = "Could not read an attached image.";
inline constexpr const char* kCouldNotPrepareImage = "Could not prepare the image.";
inline constexpr const char* kInvalidToolDefinitions = "Invalid tool definitions.";
inline constexpr const char* kInvalidToolResponse = "Invalid local tool response.";
inline constexpr const char* kIncompleteResponse = "The local model returned an incomplete response. Please try again.";
inline constexpr const char* kInvalidToolRequest = "The local model returned an invalid tool request.";
// Our own: a model whose server has no speech route, or takes no audio
// (a model that only chats). The server's own words follow the prefix.
inline constexpr const char* kCannotSpeak = "This model cannot speak.";
inline constexpr const char* kCannotSpeakPrefix = "This model cannot speak. Its server said: ";
inline constexpr const char* kCannotListenPrefix = "This model cannot listen. Its server said: ";
inline constexpr const char* kTranscriptionPrompt
    = "Perform ASR. Transcribe the speech in its original language. Output only the transcript.";

} // namespace mirel::llama::messages
