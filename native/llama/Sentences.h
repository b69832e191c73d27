#pragma once
// Every sentence that mirel-llama words itself, in one place so that each is
// checked once. They reach the user unchanged. Each is a character array,
// which serves wherever its literal would; a sentence that takes values is a
// function. A sentence that another program shows too stands in
// common/sentences.h, named here where it belongs.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/sentences.h"

namespace mirel::llama::sentences {

inline constexpr char kMissingArguments[] = "Missing model storage or catalog path.";
// Our own: the installation's catalog edited into something that is not a
// list of models, or replaced by something that is no file to read (a
// folder, a named pipe, a device, a file far too large); the build copies
// the shipped one again once it is gone.
inline std::string catalogUnreadable(const std::string& path)
{
    return path + " cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh "
                  "--release), which puts the shipped catalog back, then start Mirel again.";
}
inline constexpr char kRequestTooLarge[] = "Request too large.";
// A machine without a usable device, and the device the listing names for
// it: the processor always is one here, so only a test's hardware profile
// shows them.
inline constexpr char kNoUsableDevice[] = "Local models require an Apple Silicon Mac with macOS 14 or later.";
inline constexpr char kNoDeviceName[] = "Unsupported Mac";
inline constexpr char kChooseCatalogModel[] = "Choose a model from Mirel’s catalog.";
inline constexpr char kChooseContextSize[] = "Choose a context size.";
using mirel::sentences::kChooseSupportedContextSize;
inline constexpr char kDownloadFirst[] = "Download this model in Settings first.";
inline constexpr char kModelDamaged[] = "The model is damaged. Remove it and download it again.";
inline constexpr char kNotEnoughStorage[] = "Not enough free storage. Free up space and try again.";
inline constexpr char kDownloadFailed[] = "The model download failed. Try again when you’re online.";
inline constexpr char kVerificationFailed[] = "Model file verification failed. Please retry the download.";
inline constexpr char kInvalidCatalog[] = "Invalid model catalog.";
inline constexpr char kInvalidCatalogMetadata[] = "Invalid catalog model metadata.";
inline constexpr char kCatalogSignatureInvalid[] = "Catalog signature is invalid.";
inline constexpr char kCatalogNeedsNewerVersion[] = "Catalog needs a newer Mirel version.";
inline constexpr char kCatalogUnavailable[] = "Catalog unavailable.";
inline constexpr char kCatalogTooLarge[] = "Catalog too large.";

inline constexpr char kBestFit[] = "Best fit for this computer";
inline constexpr char kFitsMemoryBudget[] = "Fits this computer’s memory budget";
inline constexpr char kNeedsMoreHeadroom[] = "Requires more memory headroom";

inline std::string needsMemory(std::int64_t gigabytes)
{
    return "This model needs at least " + std::to_string(gigabytes) + " GB of memory. Choose the smaller model.";
}

// Our own: a shipped catalog whose numbers would overflow the fit arithmetic.
inline constexpr char kCatalogNumberTooLarge[] = "The model catalog holds a size that is too large.";
// Our own: a shipped catalog entry whose id, revision or file path cannot
// form a download address (or would leave the model's folder).
inline constexpr char kInvalidDownloadAddress[] = "This model’s download address is not valid.";

// Our own: a model of the user's own (its weights linked in by the script)
// whose file has changed or gone since: no download would bring it back.
// A loaded server keeps the weights it has until Mirel starts again.
inline constexpr char kOwnModelChanged[] = "Your own model file has changed or moved since you installed it. "
                                                "Run scripts/use-own-model.sh again, then restart Mirel.";
// Our own: the script's record of the user's file (".own-model.json") was
// edited or cut short; the file itself may be as it was.
inline constexpr char kOwnModelRecordDamaged[] = "The record of your own model file is damaged. "
                                                      "Run scripts/use-own-model.sh again, then restart Mirel.";
// Our own: the catalog names a new revision of the model since the user's
// file was installed for the old one; a download would replace the user's.
inline constexpr char kOwnModelOtherRevision[] = "Mirel's catalog has a new revision of this model since you "
                                                      "installed your own file. Run scripts/use-own-model.sh again, "
                                                      "then restart Mirel.";

// Downloads.
inline constexpr char kDownloadNoResponse[] = "The download returned no response.";
inline constexpr char kDownloadNotFinished[] = "The download did not finish.";
// Our own: no answer came from the hub (no network, no name lookup, a
// refused connection or TLS session), in the voice of kDownloadFailed; the
// transfer's own words go to the log only.
inline constexpr char kHubUnreachable[] = "The model hub could not be reached. Try again when you’re online.";
// Our own: the download folder in the storage root is a link or a file.
// Mirel stages only in a folder of its own, and clears nothing through a
// link.
inline std::string downloadFolderTaken(const std::string& path)
{
    return path + mirel::sentences::kNotAModelFolderOfMirels;
}
// Our own: where a model file goes stands a file or folder that Mirel did
// not place there (or a link on the way to it); a download replaces only
// its own files and links.
inline std::string modelFileTaken(const std::string& path)
{
    return path + " is not a file Mirel downloaded, so Mirel leaves it there. Move it away, then download the "
                  "model again.";
}

// Our own: a model file that is no complete GGUF file (cut short, damaged,
// or no GGUF at all), found before the server is asked to load it, or one
// the server began to load and then gave up on by ending. A downloaded one
// comes back whole by a new download; a file of the user's own only by
// another file.
inline constexpr char kModelFileUnloadable[] = "The model file could not be loaded: it is damaged or incomplete. "
                                                "Remove the model in Settings and download it again.";
inline std::string ownModelFileUnloadable(const std::string& path)
{
    return path + " could not be loaded: it is damaged, cut short or not a GGUF model that llama-server can run. "
                  "Replace it with a complete model file, run scripts/use-own-model.sh again, then restart Mirel.";
}

// The inference server.
inline constexpr char kNoLocalPort[] = "Could not reserve a local model port.";
inline constexpr char kMissingWeights[] = "Missing model weights.";
inline constexpr char kEngineStopped[] = "The local inference engine stopped while loading the model.";
// Our own: the server ended while it answered, in the words the desktop
// uses when this service ends.
using mirel::sentences::kEngineStoppedUnexpectedly;
// Our own: a server that stopped answering, its health route too, while a
// request waited on it (a stopped or deadlocked process). It is killed, and
// the next request starts a fresh one.
inline constexpr char kEngineNotResponding[] = "The local inference engine stopped responding. Please retry.";
// Our own: a server that still answers its health route but sent nothing of
// its answer for the exchange's whole time limit (a very long prompt on a
// slow or busy machine). It keeps running.
inline constexpr char kAnswerTooLong[] = "The local model took too long to answer. Please retry.";
// Our own: any other broken exchange with a server that still runs (a
// refused or reset connection, an answer cut short).
inline constexpr char kEngineConnectionFailed[]
    = "The connection to the local inference engine failed. Please retry.";
inline constexpr char kLoadTooLong[] = "The local model took too long to load.";
inline constexpr char kCouldNotProcess[] = "The local model could not process this conversation.";
using mirel::sentences::kInvalidModelResponse;
inline constexpr char kCapacityReached[] = "This conversation has reached its capacity. Delete chat history in "
                                                "Settings to start fresh, or increase the context length in "
                                                "Intelligence.";

// Chat, speech and transcription.
inline constexpr char kEmptyAnswer[] = "The model returned an empty answer. Please try again.";
inline constexpr char kInvalidSpeechRequest[] = "Invalid speech request.";
inline constexpr char kUnsupportedSpeechAudio[] = "The model returned unsupported speech audio.";
inline constexpr char kInvalidRecording[] = "Invalid recording.";
inline constexpr char kInvalidChatMessages[] = "Invalid chat messages.";
inline constexpr char kInvalidChatHistory[] = "Invalid chat history.";
inline constexpr char kInvalidImageAttachments[] = "Invalid image attachments.";
inline constexpr char kUnreadableImage[] = "Could not read an attached image.";
inline constexpr char kCouldNotPrepareImage[] = "Could not prepare the image.";
inline constexpr char kInvalidToolDefinitions[] = "Invalid tool definitions.";
inline constexpr char kInvalidToolResponse[] = "Invalid local tool response.";
inline constexpr char kIncompleteResponse[] = "The local model returned an incomplete response. Please try again.";
inline constexpr char kInvalidToolRequest[] = "The local model returned an invalid tool request.";
// Our own: a model whose server has no speech route, or takes no audio
// (a model that only chats). The server's own words follow the prefix.
inline constexpr char kCannotSpeak[] = "This model cannot speak.";
inline std::string cannotSpeak(std::string_view serverSaid)
{
    return "This model cannot speak. Its server said: " + std::string(serverSaid);
}
inline std::string cannotListen(std::string_view serverSaid)
{
    return "This model cannot listen. Its server said: " + std::string(serverSaid);
}
inline constexpr char kTranscriptionPrompt[]
    = "Perform ASR. Transcribe the speech in its original language. Output only the transcript.";

} // namespace mirel::llama::sentences
