#include "native/llama/ModelDownload.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <system_error>

#include "common/fs/files.h"
#include "common/fs/folder_below.h"
#include "common/process/file_descriptor.h"
#include "native/llama/DownloadProgress.h"
#include "native/llama/ModelVerification.h"
#include "native/llama/Output.h"
#include "native/llama/OwnFiles.h"
#include "native/llama/Sentences.h"
#include "native/llama/StagingFolder.h"

namespace mirel::llama {

namespace {

constexpr std::int64_t kHeadroomBytes = 1'073'741'824;

tl::unexpected<std::string> fileError(const char* action, const std::filesystem::path& path, const std::error_code& error)
{
    return tl::make_unexpected(std::string(action) + " " + path.string() + ": " + error.message());
}

// Where one file of the model goes: the folder that holds it, reached from
// the model's folder without following a link on the way, and its name.
class Destination {
public:
    Destination(int top, const std::filesystem::path& path, const std::string& relative)
        : path_(path)
        , names_(pathNames(relative))
        , relative_(relative)
        , top_(top)
    {
    }

    // Opens the folder (made when `create` is set) and checks that the
    // entry at the name is missing, a link or Mirel's own. A folder that
    // is missing before the transfer passes: nothing is there to replace.
    [[nodiscard]] tl::expected<void, std::string> check(const OwnFiles& own, bool create)
    {
        std::span<const std::string> way(names_.data(), names_.size() - 1);
        folder_.emplace(openFolderBelow(top_, way, create));
        if (folder_->get() < 0) {
            int error = errno;
            if (error == ENOENT && !create)
                return {};
            if (error == ELOOP || error == ENOTDIR)
                return tl::make_unexpected(sentences::modelFileTaken(path_.string()));
            return tl::make_unexpected(describeFileError("Could not create", path_.parent_path(), error));
        }
        struct stat info {};
        if (::fstatat(folder_->get(), names_.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            int error = errno;
            if (error == ENOENT)
                return {};
            return tl::make_unexpected(describeFileError("Could not read", path_, error));
        }
        if (!own.owns(relative_, info))
            return tl::make_unexpected(sentences::modelFileTaken(path_.string()));
        return {};
    }

    // After check(own, true): the rename replaces the old entry in one step.
    [[nodiscard]] tl::expected<void, std::string> moveIn(const StagingFolder& staging, const std::string& staged)
    {
        if (auto moved = staging.moveFile(staged, folder_->get(), names_.back()); !moved)
            return tl::make_unexpected(describeFileError("Could not move the download to", path_, moved.error()));
        return {};
    }

private:
    std::filesystem::path path_;
    std::vector<std::string> names_;
    std::string relative_;
    int top_;
    std::optional<FileDescriptor> folder_;
};

// The model's folder, made by the download when it is missing. A download
// that fails before anything arrives takes away the folder it made, once
// nothing is in it; a folder that was there before stays, empty or not.
class ModelFolder {
public:
    [[nodiscard]] static tl::expected<ModelFolder, std::string> open(const std::filesystem::path& path)
    {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            return fileError("Could not create", path.parent_path(), error);
        const bool made = ::mkdir(path.c_str(), 0777) == 0;
        if (!made && errno != EEXIST)
            return tl::make_unexpected(describeFileError("Could not create", path, errno));
        // A folder that is a link is followed: the user may have moved a
        // model's folder to another disk.
        FileDescriptor top(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (top.get() < 0)
            return tl::make_unexpected(describeFileError("Could not open", path, errno));
        return ModelFolder(path, top.release(), made);
    }
    ModelFolder(ModelFolder&& other) noexcept
        : path_(std::move(other.path_))
        , top_(other.top_.release())
        , made_(other.made_)
    {
    }
    ~ModelFolder()
    {
        // Only the folder this download made, as it made it: rmdir takes
        // nothing but an empty folder, and never a link in its place.
        if (made_ && top_.get() >= 0 && namesOpenEntry(AT_FDCWD, path_, top_.get()))
            ::rmdir(path_.c_str());
    }
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;
    ModelFolder& operator=(ModelFolder&&) = delete;

    int get() const { return top_.get(); }

private:
    ModelFolder(std::filesystem::path path, int top, bool made)
        : path_(std::move(path))
        , top_(top)
        , made_(made)
    {
    }

    std::filesystem::path path_;
    FileDescriptor top_;
    bool made_;
};

} // namespace

tl::expected<void, std::string> ModelDownload::fetch(const Model& model) const
{
    // Before anything is created: an id such as ".." must not reach the disk.
    if (!hasValidAddress(model))
        return tl::make_unexpected(std::string(sentences::kInvalidDownloadAddress));
    const auto folder = store_.modelFolder(model);
    auto top = ModelFolder::open(folder);
    if (!top)
        return tl::make_unexpected(top.error());
    const OwnFiles own(folder, catalog_.entriesOf(model));

    // Made at the first file that has to be fetched; removed, with anything
    // left in it, when the download ends however it ends.
    std::optional<StagingFolder> staging;
    std::int64_t completed = 0;
    for (const auto& file : model.files) {
        const auto path = folder / file.path;
        auto present = verifyModelFile(path, file);
        if (!present)
            return tl::make_unexpected(present.error());
        if (*present) {
            completed += file.size;
            continue;
        }
        if (file.size >= catalog_.freeSpace() - kHeadroomBytes)
            return tl::make_unexpected(std::string(sentences::kNotEnoughStorage));
        auto address = modelFileAddress(model, file);
        if (!address)
            return tl::make_unexpected(address.error());
        // Before the transfer: a file of the user's there is said at once.
        Destination destination(top->get(), path, file.path);
        if (auto free = destination.check(own, false); !free)
            return tl::make_unexpected(free.error());

        if (!staging) {
            // Inside the storage root, so that the finished file reaches
            // the model's folder by a rename on the same volume; the
            // system's temporary folder is often a small RAM disk on another
            // volume. Each download stages in a locked folder of its own
            // inside it (StagingFolder).
            auto created = StagingFolder::create(store_.root() / ".downloads");
            if (!created)
                return tl::make_unexpected(created.error());
            staging.emplace(std::move(*created));
        }
        DownloadProgress progress(model, completed);
        auto received = progress.download(*address, *staging, file.size);
        if (!received)
            return tl::make_unexpected(received.error());

        auto placed = [&]() -> tl::expected<void, std::string> {
            if (received->status != 200)
                return tl::make_unexpected(std::string(sentences::kDownloadFailed));
            // Clamped like the "downloading" lines, for a shipped catalog
            // whose total is below the sum of its files.
            Output::shared().send({{"event", "progress"}, {"model", model.id}, {"phase", "verifying"},
                {"completed", std::min(completed, model.downloadBytes)}, {"total", model.downloadBytes}});
            auto verified = verifyModelFile(received->file, file);
            if (!verified)
                return tl::make_unexpected(verified.error());
            if (!*verified)
                return tl::make_unexpected(std::string(sentences::kVerificationFailed));
            if (auto free = destination.check(own, true); !free)
                return free;
            // Recorded first: a file in place is never missing from the
            // record, whatever ends the download between the two.
            if (auto recorded = recordDownloadedFile(folder, file.path, file.size); !recorded)
                return recorded;
            return destination.moveIn(*staging, received->name);
        }();
        staging->removeFile(received->name);
        if (!placed)
            return tl::make_unexpected(placed.error());
        completed += file.size;
    }

    if (auto written = writeFileAtomically(folder / kInstalledMarker, model.revision); !written)
        return tl::make_unexpected(written.error());
    return {};
}

} // namespace mirel::llama
