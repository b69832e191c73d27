// The "download" action: every file of a model that is missing or does not
// verify is fetched from the hub, verified and moved into the model's folder;
// ".installed" is written last, so a model stopped half way is never
// installed and a retry resumes at its first missing file.

#include <algorithm>
#include <optional>
#include <system_error>

#include "common/fs/files.h"
#include "native/llama/DownloadProgress.h"
#include "native/llama/Output.h"
#include "native/llama/Runtime.h"
#include "native/llama/Sentences.h"
#include "native/llama/StagingFolder.h"

namespace mirel::llama {

namespace {

constexpr std::int64_t kHeadroomBytes = 1'073'741'824;

tl::unexpected<std::string> fileError(const char* action, const std::filesystem::path& path, const std::error_code& error)
{
    return tl::make_unexpected(std::string(action) + " " + path.string() + ": " + error.message());
}

} // namespace

std::filesystem::path Runtime::downloadFolder() const
{
    // Inside the storage root, so that the finished file reaches the model's
    // folder by a rename on the same volume; the system's temporary folder is
    // often a small RAM disk on another volume. Each download stages in a
    // locked folder of its own inside it (StagingFolder).
    return root_ / ".downloads";
}

Runtime::Result Runtime::download(const Model& model)
{
    // Before anything is created: an id such as ".." must not reach the disk.
    if (!hasValidAddress(model))
        return tl::make_unexpected(std::string(sentences::kInvalidDownloadAddress));
    const auto folder = modelFolder(model);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fileError("Could not create", folder, error);

    // Made at the first file that has to be fetched; removed, with anything
    // left in it, when the download ends however it ends.
    std::optional<StagingFolder> staging;
    std::int64_t completed = 0;
    for (const auto& file : model.files) {
        const auto destination = folder / file.path;
        auto present = verify(destination, file);
        if (!present)
            return tl::make_unexpected(present.error());
        if (*present) {
            completed += file.size;
            continue;
        }
        if (file.size >= freeSpace() - kHeadroomBytes)
            return tl::make_unexpected(std::string(sentences::kNotEnoughStorage));
        auto address = modelFileAddress(model, file);
        if (!address)
            return tl::make_unexpected(address.error());

        if (!staging) {
            auto created = StagingFolder::create(downloadFolder());
            if (!created)
                return tl::make_unexpected(created.error());
            staging.emplace(std::move(*created));
        }
        DownloadProgress progress(model, completed);
        auto received = progress.download(*address, staging->path(), file.size);
        if (!received)
            return tl::make_unexpected(received.error());

        auto placed = [&]() -> tl::expected<void, std::string> {
            if (received->status != 200)
                return tl::make_unexpected(std::string(sentences::kDownloadFailed));
            // Clamped like the "downloading" lines, for a shipped catalog
            // whose total is below the sum of its files.
            Output::shared().send({{"event", "progress"}, {"model", model.id}, {"phase", "verifying"},
                {"completed", std::min(completed, model.downloadBytes)}, {"total", model.downloadBytes}});
            auto verified = verify(received->file, file);
            if (!verified)
                return tl::make_unexpected(verified.error());
            if (!*verified)
                return tl::make_unexpected(std::string(sentences::kVerificationFailed));
            std::error_code moveError;
            std::filesystem::create_directories(destination.parent_path(), moveError);
            if (moveError)
                return fileError("Could not create", destination.parent_path(), moveError);
            // The rename replaces an old file at the destination in one step.
            std::filesystem::rename(received->file, destination, moveError);
            if (moveError)
                return fileError("Could not move the download to", destination, moveError);
            return {};
        }();
        std::error_code ignored;
        std::filesystem::remove(received->file, ignored);
        if (!placed)
            return tl::make_unexpected(placed.error());
        completed += file.size;
    }

    if (auto written = writeFileAtomically(folder / ".installed", model.revision); !written)
        return tl::make_unexpected(written.error());
    return true;
}

} // namespace mirel::llama
