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

inline constexpr const char* kBestFit = "Best fit for this Mac";
inline constexpr const char* kFitsMemoryBudget = "Fits this Mac’s memory budget";
inline constexpr const char* kNeedsMoreHeadroom = "Requires more memory headroom";
inline constexpr const char* kUnsupportedDeviceName = "Unsupported Mac";

// "This model needs at least <N> GB of memory. Choose the smaller model."
inline constexpr const char* kNeedsMemoryPrefix = "This model needs at least ";
inline constexpr const char* kNeedsMemorySuffix = " GB of memory. Choose the smaller model.";

// Our own: a shipped catalog whose numbers would overflow the fit arithmetic.
inline constexpr const char* kCatalogNumberTooLarge = "The model catalog holds a size that is too large.";
// Our own: actions whose server side arrives with model loading.
inline constexpr const char* kActionNotAvailable = "This action is not available in this version of Mirel yet.";

} // namespace mirel::llama::messages
